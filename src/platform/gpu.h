#pragma once

// The GPU services the program calls on: a device, its command queue, the filter program
// compiled into a render pipeline, textures, command buffers, encoders and drawables.

#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/error.h"
#include "platform/pixel_region.h"
#include "platform/surface.h"

namespace quillane::gpu {

// The only format used: 8-bit blue, green, red, alpha, normalised, no sRGB conversion.
enum class PixelFormat : std::uint32_t { bgra8Unorm = 80 };

namespace TextureUsage {
inline constexpr std::uint32_t shaderRead = 1;
inline constexpr std::uint32_t renderTarget = 4;
}  // namespace TextureUsage

struct TextureDescriptor {
    PixelFormat pixelFormat = PixelFormat::bgra8Unorm;
    int width = 0;
    int height = 0;
    bool mipmapped = false;
    std::uint32_t usage = TextureUsage::shaderRead;

    static TextureDescriptor texture2D(PixelFormat pixelFormat, int width, int height, bool mipmapped) {
        return {pixelFormat, width, height, mipmapped, TextureUsage::shaderRead};
    }
};

// A rectangle of texels, origin at the top-left.
struct Region {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class Texture {
public:
    virtual ~Texture() = default;
    virtual int width() const = 0;
    virtual int height() const = 0;
    virtual PixelFormat pixelFormat() const = 0;
    // Copies bytes in and out unchanged.
    virtual void replaceRegion(Region region, int mipmapLevel, const void* bytes, std::size_t bytesPerRow) = 0;
    virtual void getBytes(void* bytes, std::size_t bytesPerRow, Region region, int mipmapLevel) const = 0;
};

class Function {
public:
    virtual ~Function() = default;
    virtual std::string name() const = 0;
};

class Library {
public:
    virtual ~Library() = default;
    // The named entry point, or null.
    virtual std::shared_ptr<Function> newFunctionWithName(std::string_view name) = 0;
};

struct RenderPipelineDescriptor {
    std::shared_ptr<Function> vertexFunction;
    std::shared_ptr<Function> fragmentFunction;
    PixelFormat colorAttachment0PixelFormat = PixelFormat::bgra8Unorm;
};

class RenderPipelineState {
public:
    virtual ~RenderPipelineState() = default;
};

// The program draws every target pixel, so the old contents need not be loaded; a pass that
// draws only part of the target loads the rest.
enum class LoadAction { dontCare, load };
enum class StoreAction { store };

struct RenderPassDescriptor {
    struct ColorAttachment {
        std::shared_ptr<Texture> texture;
        LoadAction loadAction = LoadAction::dontCare;
        StoreAction storeAction = StoreAction::store;
    };
    ColorAttachment colorAttachment0;
};

enum class PrimitiveType { triangle };

// The rectangle of the target that draws may change, in pixels.
struct ScissorRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

class RenderCommandEncoder {
public:
    virtual ~RenderCommandEncoder() = default;
    virtual void setRenderPipelineState(std::shared_ptr<RenderPipelineState> pipeline) = 0;
    virtual void setFragmentTexture(std::shared_ptr<Texture> texture, int index) = 0;
    // The bytes are copied; the caller's block may go away after the call.
    virtual void setFragmentBytes(const void* bytes, std::size_t length, int index) = 0;
    // Draws after this change only pixels inside the rectangle; the whole target until then.
    virtual void setScissorRect(ScissorRect rect) = 0;
    virtual void drawPrimitives(PrimitiveType type, int vertexStart, int vertexCount) = 0;
    virtual void endEncoding() = 0;
};

// A texture that a layer shows once it is presented.
class Drawable {
public:
    virtual ~Drawable() = default;
    virtual std::shared_ptr<Texture> texture() = 0;
    virtual void present() = 0;
    // Presents a texture that differs from the one presented before only in `changed`; a
    // layer that cannot show part of a texture shows it whole.
    virtual void present(const PixelRegion& changed) {
        (void)changed;
        present();
    }
};

class CommandBuffer {
public:
    virtual ~CommandBuffer() = default;
    // An encoder for one render pass, or null.
    virtual std::shared_ptr<RenderCommandEncoder> renderCommandEncoder(const RenderPassDescriptor& descriptor) = 0;
    // Presents the drawable once the buffer's work is done.
    virtual void presentDrawable(std::shared_ptr<Drawable> drawable) = 0;
    // The same, for a texture that differs from the one presented before only in `changed`.
    virtual void presentDrawable(std::shared_ptr<Drawable> drawable, PixelRegion changed) = 0;
    // Called once when the GPU has finished, on a thread of the device's.
    virtual void addCompletedHandler(std::function<void(CommandBuffer&)> handler) = 0;
    virtual void commit() = 0;
    virtual void waitUntilCompleted() = 0;
};

class CommandQueue {
public:
    virtual ~CommandQueue() = default;
    // A new command buffer, or null.
    virtual std::shared_ptr<CommandBuffer> commandBuffer() = 0;
};

class Device {
public:
    virtual ~Device() = default;
    // A queue, or null.
    virtual std::shared_ptr<CommandQueue> newCommandQueue() = 0;
    // The compiled program, or the compiler's error.
    virtual std::expected<std::shared_ptr<Library>, Error> newLibraryWithSource(std::string_view source) = 0;
    virtual std::expected<std::shared_ptr<RenderPipelineState>, Error> newRenderPipelineState(
        const RenderPipelineDescriptor& descriptor) = 0;
    // A texture, or null when the device cannot make one of that description.
    virtual std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor) = 0;
    // A texture over plane `plane` of the surface, sharing its memory; or null.
    virtual std::shared_ptr<Texture> newTexture(const TextureDescriptor& descriptor,
                                                std::shared_ptr<Surface> surface, int plane) = 0;
};

// The system's default GPU, or null when there is none.
std::shared_ptr<Device> createSystemDefaultDevice();

}  // namespace quillane::gpu
