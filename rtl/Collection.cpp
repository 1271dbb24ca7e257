/*
 * Keeps an ordered list of items that the collection owns, while each item points back to its
 * holder. Every item enters through Adopt, which sets that pointer, and leaves through Detach,
 * which clears it. The cleared pointer keeps an item's destructor from calling back into the list.
 */
#include "rtl/Collection.h"

#include <algorithm>
#include <cstddef>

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
  return FItems[static_cast<size_t>(index)].get();
}

void TCollection::Delete(int index) {
  Item(index);  // raises outside the list
  Detach(static_cast<size_t>(index));
}

void TCollection::Clear() {
  // From the back, so that closing a large archive stays linear.
  while (!FItems.empty()) Detach(FItems.size() - 1);
}

int TCollection::IndexOf(const TCollectionItem* item) const {
  auto found = std::find_if(FItems.begin(), FItems.end(),
                            [item](const auto& held) { return held.get() == item; });
  return found == FItems.end() ? -1 : static_cast<int>(found - FItems.begin());
}

TCollectionItem& TCollection::Adopt(std::unique_ptr<TCollectionItem> item) {
  item->FCollection = this;
  // Detach leaves this counter alone, so the ID of a removed item is not handed out again, while
  // indexes shift down after a removal.
  item->FID = FNextID++;
  FItems.push_back(std::move(item));
  return *FItems.back();
}

void TCollection::Insert(TCollectionItem* item) { Adopt(std::unique_ptr<TCollectionItem>(item)); }

std::unique_ptr<TCollectionItem> TCollection::Detach(size_t index) {
  std::unique_ptr<TCollectionItem> item = std::move(FItems[index]);
  FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(index));
  item->FCollection = nullptr;
  ++FRemovals;
  return item;
}

void TCollection::Remove(TCollectionItem* item) {
  // An item destroyed on its own: its owner is already going.
  const int index = IndexOf(item);
  // The item is already inside its own destructor here, so release() gives up ownership without
  // deleting; letting the unique_ptr go out of scope would destroy the item twice.
  [[maybe_unused]] TCollectionItem* going =
      index >= 0 ? Detach(static_cast<size_t>(index)).release() : nullptr;
}

}  // namespace rtl
