// Every unit test runs with exits turned into exit_request_t, so fatal paths can be tested.
#include <gtest/gtest.h>
#include "support/support.hpp"

namespace {
struct exit_throws_env_t : ::testing::Environment {
  void SetUp() override { set_exit_throws(true); }
};
const auto *exit_throws_env = ::testing::AddGlobalTestEnvironment(new exit_throws_env_t);
} // namespace
