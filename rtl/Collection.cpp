/*
 * Keeps items and their owner in step: an item's constructor calls Insert and its destructor calls
 * Remove, so Delete and Clear only have to delete the item. Items still in the list at that point
 * must therefore have come from new.
 */
#include "rtl/Collection.h"

#include <algorithm>
#include <iterator>

#include "rtl/Exceptions.h"

namespace rtl {

TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection != nullptr) collection->Insert(this);
}

TCollectionItem::~TCollectionItem() {
  if (FCollection != nullptr) FCollection->Remove(this);
}

int TCollectionItem::Index() const {
  return FCollection != nullptr ? FCollection->IndexOf(this) : -1;
}

TCollection::~TCollection() { Clear(); }

TCollectionItem* TCollection::Item(int index) const {
  if (index < 0 || index >= Count())
    throw EListError(Format("List index out of bounds (%d)", index));
  return FItems[static_cast<size_t>(index)];
}

void TCollection::Delete(int index) { delete Item(index); }

void TCollection::Clear() {
  // Each item leaves the list in its destructor.
  while (!FItems.empty()) delete FItems.back();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  auto found = std::find(FItems.begin(), FItems.end(), item);
  return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
}

void TCollection::Insert(TCollectionItem* item) {
  FItems.push_back(item);
  item->FCollection = this;
  // Numbers come from a counter that removal never turns back: after items 0, 1, 2 and the removal
  // of 2, the next item has ID 3 but index 2.
  item->FID = FNextID++;
}

void TCollection::Remove(TCollectionItem* item) {
  // From the back: Clear removes the last item first, so closing a large
  // archive stays linear.
  auto found = std::find(FItems.rbegin(), FItems.rend(), item);
  // base() of a reverse iterator points one past its element; stepping on first makes it the
  // element itself.
  if (found != FItems.rend()) FItems.erase(std::next(found).base());
  item->FCollection = nullptr;
  ++FRemovals;
}

}  // namespace rtl
