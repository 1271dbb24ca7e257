/*
 * Checks the string list, the collection and the component tree by what their callers see: text,
 * indexes, counts and error messages. The two ownership tests pass a counter to objects that raise
 * it when built and lower it when destroyed, so zero at the end shows that the owner destroyed
 * whatever was left to it. Range errors are turned into text by a helper, so one line can compare
 * the whole message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rtl/Collection.h"
#include "rtl/Component.h"
#include "rtl/Exceptions.h"
#include "rtl/StringList.h"

namespace {

// Only EListError becomes text; another exception type passes through and fails the calling test.
template <typename F>
std::string ListErrorOf(F action) {
  try {
    action();
  } catch (const rtl::EListError& e) {
    return e.Message();
  }
  return "no error";
}

TEST(StringList, TextSplitsAtEveryLineEnd) {
  struct Case {
    std::string text;
    std::vector<std::string> lines;
  };
  // CR LF counts as one line end, and so does a lone CR or LF: "a\r\r\nb" is a CR, then a CR LF,
  // with an empty line between them. A line end at the very end adds no further line.
  const Case cases[] = {
      {"", {}},
      {"a", {"a"}},
      {"a\r\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\rb\nc", {"a", "b", "c"}},
      {"a\n\nb", {"a", "", "b"}},
      {"a\r\r\nb", {"a", "", "b"}},
      {"a\n\r", {"a", ""}},
      {"\r\n", {""}},
      {"\n\r\n", {"", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    rtl::TStringList list;
    list.Add("old");
    list.SetText(c.text);
    EXPECT_EQ(list.Lines(), c.lines);
  }
}

TEST(StringList, TextEndsEveryLineWithCrLf) {
  rtl::TStringList list;
  EXPECT_EQ(list.Text(), "");
  list.Add("a");
  list.Add("");
  list.Add("c");
  EXPECT_EQ(list.Text(), "a\r\n\r\nc\r\n");
  list.SetStrings(1, "b");
  EXPECT_EQ(list.Strings(1), "b");
  EXPECT_EQ(ListErrorOf([&] { list.Strings(3); }), "List index out of bounds (3)");
  EXPECT_EQ(ListErrorOf([&] { list.SetStrings(-1, "x"); }), "List index out of bounds (-1)");
}

class Tracked : public rtl::TCollectionItem {
 public:
  Tracked(rtl::TCollection* c, int* alive) : rtl::TCollectionItem(c), alive_(alive) { ++*alive_; }
  ~Tracked() override { --*alive_; }

 private:
  int* alive_;
};

TEST(Collection, IdentityIndexAndOwnership) {
  // Declared outside the block because the collection's destructor still lowers it through the
  // items that remain.
  int alive = 0;
  {
    rtl::TCollection items;
    auto* a = new Tracked(&items, &alive);
    auto* b = new Tracked(&items, &alive);
    auto* c = new Tracked(&items, &alive);
    EXPECT_EQ(a->ID(), 0);
    EXPECT_EQ(b->ID(), 1);
    EXPECT_EQ(c->ID(), 2);
    EXPECT_EQ(c->Collection(), &items);
    items.Delete(0);
    EXPECT_EQ(b->Index(), 0);
    EXPECT_EQ(c->Index(), 1);
    // Identity numbers are never handed out twice.
    auto* d = new Tracked(&items, &alive);
    EXPECT_EQ(d->ID(), 3);
    EXPECT_EQ(items.Item(2), d);
    // An item destroyed on its own leaves the collection.
    delete b;
    EXPECT_EQ(items.Count(), 2);
    EXPECT_EQ(items.IndexOf(c), 0);
    EXPECT_EQ(ListErrorOf([&] { items.Item(2); }), "List index out of bounds (2)");
    EXPECT_EQ(ListErrorOf([&] { items.Item(-1); }), "List index out of bounds (-1)");
    EXPECT_EQ(ListErrorOf([&] { items.Delete(5); }), "List index out of bounds (5)");
    // Four items were built; Delete(0) destroyed a and the plain delete destroyed b, which leaves
    // c and d.
    EXPECT_EQ(alive, 2);
  }
  EXPECT_EQ(alive, 0);
  Tracked loose(nullptr, &alive);
  EXPECT_EQ(loose.Index(), -1);
}

class Part : public rtl::TComponent {
 public:
  Part(rtl::TComponent* owner, int* alive) : rtl::TComponent(owner), alive_(alive) { ++*alive_; }
  ~Part() override { --*alive_; }

 private:
  int* alive_;
};

TEST(Component, OwnerDestroysWhatItOwns) {
  int alive = 0;
  auto* root = new Part(nullptr, &alive);
  auto* child = new Part(root, &alive);
  new Part(child, &alive);
  auto* early = new Part(root, &alive);
  // Only direct children count: the third part belongs to child, so root has 2 while 4 parts are
  // alive.
  EXPECT_EQ(root->ComponentCount(), 2);
  EXPECT_EQ(early->Owner(), root);
  delete early;
  EXPECT_EQ(root->ComponentCount(), 1);
  EXPECT_EQ(alive, 3);
  delete root;
  EXPECT_EQ(alive, 0);
}

}  // namespace
