/*
 * Checks the reference counting that ObjectRef does on Object, and how Color scales integers and
 * converts to and from JSON. The counting tests build objects that add to an outside int when
 * destroyed, then compare that int with refCount() as references are copied, moved, assigned and
 * dropped. One test does this from several threads at once and reads the results after joining
 * them. Another expects the process to abort when an object without owners is released. The colour
 * tests compare components exactly and tell apart JSON that falls back to black from JSON that
 * throws.
 */
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "toolkit/Color.h"
#include "toolkit/Object.h"

using gui::Color;
using gui::Object;
using gui::ObjectRef;

namespace {

/// Counts its destructions, so a test sees exactly when the counting frees it.
struct Tracked : Object {
  // The member is a reference to the caller's int, which must outlive the object because the
  // destructor writes to it.
  explicit Tracked(int& destroyed) : destroyed(destroyed) {}
  ~Tracked() override { ++destroyed; }
  int& destroyed;
};

// A further derived type, so that freeing it through a reference to a base has to go through the
// virtual destructor.
struct TrackedChild : Tracked {
  using Tracked::Tracked;
};

} // namespace

TEST(ObjectRef, LastReferenceFreesOnceAndUnownedObjectsAreNeverFreed)
{
  int destroyed = 0;
  {
    ObjectRef<Tracked> a(new TrackedChild(destroyed));
    EXPECT_EQ(a->refCount(), 1);
    {
      ObjectRef<Tracked> b(a);
      ObjectRef<Object> base(b); // a reference to the base type releases through the virtual destructor
      // The three owners are a, b and base; the last two go at the end of the inner scope.
      EXPECT_EQ(a->refCount(), 3);
    }
    EXPECT_EQ(a->refCount(), 1);
    ObjectRef<Tracked> moved(std::move(a));
    // A move hands over the reference instead of adding one: the source becomes empty and the
    // count stays at 1.
    EXPECT_FALSE(a);
    EXPECT_EQ(moved->refCount(), 1);
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);

  {
    // Counting that never reaches 0 from above frees nothing: the scope ends this one.
    Tracked unowned(destroyed);
    // A new object starts at 0, and only owners or explicit retain() calls raise that.
    EXPECT_EQ(unowned.refCount(), 0);
    unowned.retain();
    unowned.retain();
    // Goes from 2 to 1. Going on to 0 would free the object, which must not happen to one on the
    // stack.
    unowned.release();
    EXPECT_EQ(unowned.refCount(), 1);
    EXPECT_EQ(destroyed, 1);
  }
  EXPECT_EQ(destroyed, 2);
}

TEST(ObjectRef, AssignmentRetainsNewBeforeReleasingOldAndIgnoresTheSameObject)
{
  int destroyed = 0;
  auto* first = new Tracked(destroyed);
  ObjectRef<Tracked> ref(first);
  ObjectRef<Tracked>& alias = ref;
  // Assigns the reference to itself through a second name, and then the raw pointer it already
  // holds. Releasing before retaining would free the only object in both cases.
  ref = alias;
  ref = first;
  ObjectRef<Tracked> same(first);
  ref = same;
  EXPECT_EQ(first->refCount(), 2);
  same.reset();
  EXPECT_EQ(first->refCount(), 1);

  // An object kept alive only through the old one stays alive across the assignment.
  struct Holder : Tracked {
    using Tracked::Tracked;
    ObjectRef<Tracked> child;
  };
  int holderDestroyed = 0;
  auto* holder = new Holder(holderDestroyed);
  holder->child = new Tracked(destroyed);
  Tracked* child = holder->child.get();
  ObjectRef<Tracked> outer(holder);
  // The child's only owner sits inside the holder. Retaining the child first makes its count 2;
  // releasing the holder then destroys it and brings the child back to 1. In the other order the
  // child would already be gone.
  outer = child;
  EXPECT_EQ(holderDestroyed, 1);
  EXPECT_EQ(destroyed, 0);
  EXPECT_EQ(outer.get(), child);
  EXPECT_EQ(child->refCount(), 1);

  ObjectRef<Tracked> other(new Tracked(destroyed));
  outer = std::move(other);
  // The moved-in object replaced the child, which had no other owner and was freed. The two resets
  // below free the other two objects, making 3.
  EXPECT_EQ(destroyed, 1);
  outer.reset();
  ref.reset();
  EXPECT_EQ(destroyed, 3);
}

TEST(ObjectRef, CountsStayExactAcrossThreads)
{
  int destroyed = 0;
  ObjectRef<Tracked> shared(new Tracked(destroyed));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&shared] {
      // Each round adds two references and drops both again, so a lost update would leave the
      // final count at something other than 1.
      for (int i = 0; i < 20000; ++i) {
        ObjectRef<Tracked> copy(shared);
        ObjectRef<Tracked> another = copy;
        another.reset();
      }
    });
  for (auto& thread : threads)
    thread.join();
  EXPECT_EQ(shared->refCount(), 1);
  EXPECT_EQ(destroyed, 0);

  // The last owners let go on different threads: exactly one of them frees it.
  std::vector<ObjectRef<Tracked>> owners(8, shared);
  // Eight references remain, one for each thread started below.
  shared.reset();
  // These threads have been joined; destroying one that is still joinable would end the program.
  threads.clear();
  for (auto& owner : owners)
    threads.emplace_back([&owner] { owner.reset(); });
  for (auto& thread : threads)
    thread.join();
  // The counter is a plain int: one thread alone may write it, and it is read after the joins.
  EXPECT_EQ(destroyed, 1);
}

TEST(ObjectDeathTest, ReleasingAnUnownedObjectAborts)
{
  // This style runs the test afresh in a new process rather than going on in a forked copy, which
  // matters in a program that also starts threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(
      {
        int destroyed = 0;
        Tracked object(destroyed);
        object.release();
      },
      "^Internal error: Object reference count < 0!\n$");
}

TEST(Color, ConstructorsScaleIntegersBy255)
{
  struct Case {
    Color color;
    float r, g, b, a;
  };
  const float k = 1.0f / 255.0f;
  // Integers are multiplied by k, whereas floats are kept as they are, even outside 0 to 1. The
  // comparison is exact, so it notices a different rounding in the last bit.
  for (const auto& c : std::vector<Case>{
           {Color(29, 255), 29 * k, 29 * k, 29 * k, 1.0f},
           {Color(0.25f, 0.5f), 0.25f, 0.25f, 0.25f, 0.5f},
           {Color(255, 128, 0, 64), 1.0f, 128 * k, 0.0f, 64 * k},
           {Color(1.5f, -0.5f, 0.0f, 2.0f), 1.5f, -0.5f, 0.0f, 2.0f},
       }) {
    EXPECT_EQ(c.color.r, c.r);
    EXPECT_EQ(c.color.g, c.g);
    EXPECT_EQ(c.color.b, c.b);
    EXPECT_EQ(c.color.a, c.a);
  }
  EXPECT_EQ(Color(255, 255).r, 1.0f);
  EXPECT_FLOAT_EQ(Color::kByteScale, 0.003921569f);
}

TEST(Color, JsonForm)
{
  using nlohmann::json;
  // These components are exact in binary, so the text has no rounding tails. The whole number 1
  // must still be written as a float, 1.0.
  const json written = gui::colorToJson(Color(0.25f, 0.5f, 0.75f, 1.0f));
  EXPECT_EQ(written.dump(), "[0.25,0.5,0.75,1.0]");
  EXPECT_TRUE(written[3].is_number_float());
  // The stored number is the single-precision component widened, not a rounded decimal.
  EXPECT_EQ(gui::colorToJson(Color(255, 160))[3].get<double>(), double(160.0f / 255.0f));

  EXPECT_EQ(gui::colorFromJson(json::parse("[1, 0.5, 0, 1]")), Color(1.0f, 0.5f, 0.0f, 1.0f));
  // The first number is the largest unsigned 64-bit value; read as a signed one it would come out
  // as -1. Nothing is clamped to the range 0 to 1.
  EXPECT_EQ(gui::colorFromJson(json::parse("[18446744073709551615, -3, 0, 1]")),
            Color(18446744073709551615.0f, -3.0f, 0.0f, 1.0f));
  const Color black(0.0f, 0.0f, 0.0f, 1.0f);
  // Anything but an array of four gives opaque black without an error.
  for (const char* shape : {"[0.5, 0.5, 0.5]", "[1, 1, 1, 1, 1]", "{\"r\": 1}", "\"red\"", "null", "[]"})
    EXPECT_EQ(gui::colorFromJson(json::parse(shape)), black) << shape;

  struct Case {
    const char* text;
    const char* type;
  };
  // With the right length, a wrong element throws instead of falling back to black. A boolean
  // counts as wrong too and is not read as 1.
  for (const auto& c : std::vector<Case>{{"[1, \"x\", 0, 1]", "string"},
                                         {"[1, 0, 0, null]", "null"},
                                         {"[true, 0, 0, 1]", "boolean"},
                                         {"[1, [0], 0, 1]", "array"},
                                         {"[1, 0, {}, 1]", "object"}}) {
    try {
      gui::colorFromJson(json::parse(c.text));
      // Reached only if nothing was thrown, which would otherwise let the case pass unnoticed.
      ADD_FAILURE() << c.text << " was accepted";
    } catch (const json::type_error& e) {
      EXPECT_NE(std::string(e.what()).find(std::string("type must be number, but is ") + c.type), std::string::npos)
          << e.what();
    }
  }
}
