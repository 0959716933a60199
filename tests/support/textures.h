#pragma once

#include <memory>

#include "filter/renderer.h"
#include "support/images.h"

namespace quillane::test {

// A texture of the device holding the pixels, usable as source and render target.
std::shared_ptr<gpu::Texture> makeTexture(gpu::Device& device, const Pixels& pixels);
Pixels readTexture(const gpu::Texture& texture);

// The pixels filtered by the renderer into a texture of the same size, waiting for the GPU.
Pixels renderOffline(const Renderer& renderer, const Pixels& source, const FilterSettings& settings, float pointSize,
                     const Weights& weights);

}  // namespace quillane::test
