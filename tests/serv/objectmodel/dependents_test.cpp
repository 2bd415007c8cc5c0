// Releasing chosen dependents of a proxy whose kernel object replaces what they serve (a statement
// run again and its old result sets): the released ones answer "5501", the others keep serving,
// and later deletes in any order stay safe (meant to run under ASan).
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "objectmodel/webproxy.h"
#include "objtest.h"
#include "testutil.h"

using namespace objtest;

namespace {

struct Served {
  int value;
};

class Leaf : public WebProxy {
 public:
  Leaf(Served* s, bool kind) : m_served(s), m_kind(kind) {}
  int invoke(int, WebArgs&) override {
    return dispatch(m_served, [&] { replyInt(m_served->value); });
  }
  bool kind() const { return m_kind; }

 protected:
  void ownerGone() override { m_served = nullptr; }

 private:
  Served* m_served;
  bool m_kind;
};

class Owner : public WebProxy {
 public:
  using WebProxy::releaseDependents;
};

bool picked(const WebProxy* p) { return static_cast<const Leaf*>(p)->kind(); }

std::string invokeCode(WebProxy& root, int id) {
  Reply reply;
  return errorCodeOf([&] { root.invokeObject(id, 0, nullptr, &reply.out); });
}

TEST(Dependents, ReleasedOnesStopServingOthersGoOn) {
  for (int deleteOwnerFirst = 0; deleteOwnerFirst < 2; ++deleteOwnerFirst) {
    SCOPED_TRACE(deleteOwnerFirst);
    auto served = std::make_unique<Served[]>(3);
    WebProxy root;
    auto* owner = new Owner;
    const int ownerId = root.addObject(owner);
    int ids[3];
    for (int i = 0; i < 3; ++i) {
      served[i].value = i;
      auto* leaf = new Leaf(&served[i], i != 1);
      ids[i] = root.addObject(leaf);
      leaf->dependOn(owner);
    }
    // A dependent of a released one goes with it.
    auto* grandchild = new Leaf(&served[0], false);
    const int grandchildId = root.addObject(grandchild);
    grandchild->dependOn(static_cast<WebProxy*>(root.findObject(ids[0])));

    owner->releaseDependents(&picked);
    EXPECT_EQ(invokeCode(root, ids[0]), "5501");
    EXPECT_EQ(invokeCode(root, ids[2]), "5501");
    EXPECT_EQ(invokeCode(root, grandchildId), "5501");
    EXPECT_EQ(invokeCode(root, ids[1]), "");
    // A released proxy no longer hangs on its former owner.
    if (deleteOwnerFirst) {
      root.deleteObject(ownerId);
      EXPECT_EQ(invokeCode(root, ids[1]), "5501");
      root.deleteObject(ids[0]);
    } else {
      root.deleteObject(ids[0]);
      root.deleteObject(ids[2]);
      owner->releaseDependents();
      EXPECT_EQ(invokeCode(root, ids[1]), "5501");
      root.deleteObject(ownerId);
    }
  }
}

}  // namespace
