// Component base: a component with an owner destroys what it owns.
#pragma once

#include <vector>

namespace rtl {

class TComponent {
 public:
  explicit TComponent(TComponent* owner);
  virtual ~TComponent();  // destroys owned components, then leaves the owner
  TComponent(const TComponent&) = delete;
  TComponent& operator=(const TComponent&) = delete;

  TComponent* Owner() const { return FOwner; }
  int ComponentCount() const { return static_cast<int>(FComponents.size()); }

 private:
  TComponent* FOwner;
  std::vector<TComponent*> FComponents;
};

}  // namespace rtl
