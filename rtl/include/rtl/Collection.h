// An owned collection of items: items join it when created, know their
// collection, index and identity number, and are destroyed by it.
#pragma once

#include <memory>
#include <vector>

namespace rtl {

class TCollection;

class TCollectionItem {
 public:
  // Appends the item to collection (when not null), which owns it then.
  explicit TCollectionItem(TCollection* collection);
  virtual ~TCollectionItem();  // leaves the collection
  TCollectionItem(const TCollectionItem&) = delete;
  TCollectionItem& operator=(const TCollectionItem&) = delete;

  TCollection* Collection() const { return FCollection; }
  int Index() const;
  int ID() const { return FID; }

 private:
  friend class TCollection;
  TCollection* FCollection = nullptr;
  int FID = 0;
};

class TCollection {
 public:
  TCollection() = default;
  virtual ~TCollection();  // destroys every item
  TCollection(const TCollection&) = delete;
  TCollection& operator=(const TCollection&) = delete;

  int Count() const { return static_cast<int>(FItems.size()); }
  // Raises EListError ("List index out of bounds (%d)") outside 0 .. Count - 1.
  TCollectionItem* Item(int index) const;
  void Delete(int index);  // destroys the item
  void Clear();            // destroys every item
  int IndexOf(const TCollectionItem* item) const;
  // How many items have left so far: an index kept beside the list knows
  // from it that positions moved.
  unsigned long long Removals() const { return FRemovals; }

 protected:
  // Appends a loose item; the collection owns it from now on.
  TCollectionItem& Adopt(std::unique_ptr<TCollectionItem> item);

 private:
  friend class TCollectionItem;
  void Insert(TCollectionItem* item);
  void Remove(TCollectionItem* item);
  // Takes the item at index out of the list, which leaves its owner to the
  // caller.
  std::unique_ptr<TCollectionItem> Detach(size_t index);

  std::vector<std::unique_ptr<TCollectionItem>> FItems;
  int FNextID = 0;
  unsigned long long FRemovals = 0;
};

}  // namespace rtl
