#include "platform/platform.h"

namespace quillane {

namespace {
Platform current;
}

const Platform& platform() { return current; }
void setPlatform(Platform platform) { current = std::move(platform); }

}  // namespace quillane
