// An owned collection of items: items join it when created, know their
// collection, index and identity number, and are destroyed by it.
#pragma once

#include <vector>

namespace rtl {

class TCollection;

class TCollectionItem {
 public:
  // Appends the item to collection (when not null).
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

 private:
  friend class TCollectionItem;
  void Insert(TCollectionItem* item);
  void Remove(TCollectionItem* item);

  std::vector<TCollectionItem*> FItems;
  int FNextID = 0;
  unsigned long long FRemovals = 0;
};

}  // namespace rtl
