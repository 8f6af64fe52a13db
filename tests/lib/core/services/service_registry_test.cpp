/*
 * Checks that ServiceRegistry stores services by the type they are provided as, and that code
 * holding only a QQmlEngine can reach them once attachTo has tied the registry to it. find()
 * reports an absent service as null, while get() and of() throw.
 */
#include "core/services/service_registry.h"

#include <QQmlEngine>

#include <gtest/gtest.h>

namespace olvik {
namespace {

class Clock {
public:
  virtual ~Clock() = default;
  virtual int now() const = 0;
};

class FixedClock : public Clock {
public:
  explicit FixedClock(int value) : m_value(value) {}
  int now() const override { return m_value; }

private:
  int m_value;
};

TEST(ServiceRegistry, handsOutWhatWasProvidedUnderTheInterfaceItWasProvidedAs) {
  QQmlEngine engine;
  ServiceRegistry registry;
  registry.attachTo(engine);
  FixedClock first(1), second(2);

  registry.provide<Clock>(first);
  EXPECT_EQ(ServiceRegistry::of(&engine).get<Clock>().now(), 1);
  // The object is a FixedClock, but lookup goes by the type named in provide() and not by the
  // object's own class.
  EXPECT_EQ(registry.find<FixedClock>(), nullptr) << "only the type it was provided as finds it";

  registry.provide<Clock>(second);
  EXPECT_EQ(registry.get<Clock>().now(), 2);
  registry.withdraw<Clock>();
  EXPECT_EQ(registry.find<Clock>(), nullptr);
}

TEST(ServiceRegistry, aMissingServiceOrRegistryIsAnErrorThatSaysWhich) {
  QQmlEngine engine;
  EXPECT_THROW(ServiceRegistry::of(&engine), std::runtime_error);
  // A null engine is reported in the same way as an engine with no registry attached.
  EXPECT_THROW(ServiceRegistry::of(static_cast<QQmlEngine *>(nullptr)), std::runtime_error);

  ServiceRegistry registry;
  registry.attachTo(engine);
  try {
    registry.get<Clock>();
    FAIL() << "a missing service was handed out";
  } catch (const std::runtime_error &error) {
    // The message must carry the full type name as GCC and Clang demangle it, so moving Clock to
    // another namespace changes this text.
    EXPECT_NE(std::string(error.what()).find("olvik::(anonymous namespace)::Clock"), std::string::npos) << error.what();
  }
}

} // namespace
} // namespace olvik
