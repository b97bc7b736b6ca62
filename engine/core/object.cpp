/*
 * Numbers objects from 1 and nulls each one's shared Life record on destruction.
 */
#include "engine/core/object.h"

#include <atomic>

namespace sv {
namespace {
std::atomic<std::uint64_t> g_next_id{1};
}

Object::Object() : id_(g_next_id++), life_(std::make_shared<detail::Life>()) { life_->object = this; }

Object::~Object() { life_->object = nullptr; }

}  // namespace sv
