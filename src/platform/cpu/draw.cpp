#include "platform/cpu/draw.h"

#include <cmath>

#include "platform/cpu/fast_draw.h"
#include "platform/cpu/gpu_engine.h"

namespace quillane::cpu {

std::uint8_t unorm8(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 1.0f) return 255;
    return std::uint8_t(std::nearbyint(v * 255.0f));
}

namespace {

// A triangle in window coordinates (pixels, origin top-left) with its uv, set up so that the
// barycentric weights of any point come from three edge functions.
class Triangle {
public:
    Triangle(const program::VertexOut (&v)[3], int width, int height) {
        for (int i = 0; i < 3; ++i) {
            const double w = v[i].position.w;
            x_[i] = (v[i].position.x / w + 1.0) / 2.0 * width;
            y_[i] = (1.0 - v[i].position.y / w) / 2.0 * height;
            z_[i] = v[i].position.z / w;
            u_[i] = v[i].uv.x;
            v_[i] = v[i].uv.y;
        }
        area_ = edge(0, 1, x_[2], y_[2]);
    }

    // The fragment input at pixel centre (x, y), or none outside the triangle.
    bool interpolate(double x, double y, program::VertexOut& out) const {
        if (area_ == 0) return false;
        const double b0 = edge(1, 2, x, y) / area_, b1 = edge(2, 0, x, y) / area_, b2 = edge(0, 1, x, y) / area_;
        if (b0 < 0 || b1 < 0 || b2 < 0) return false;
        out.position = {float(x), float(y), float(b0 * z_[0] + b1 * z_[1] + b2 * z_[2]), 1.0f};
        out.uv = {float(b0 * u_[0] + b1 * u_[1] + b2 * u_[2]), float(b0 * v_[0] + b1 * v_[1] + b2 * v_[2])};
        return true;
    }

private:
    double edge(int a, int b, double x, double y) const {
        return (x_[b] - x_[a]) * (y - y_[a]) - (y_[b] - y_[a]) * (x - x_[a]);
    }

    double x_[3], y_[3], z_[3], u_[3], v_[3];
    double area_;
};

void drawTriangle(const DrawCall& call, const Triangle& triangle) {
    CpuTexture& target = *call.target;
    const metal::texture2d<float> screen(call.source->bytes(), call.source->width(), call.source->height(),
                                         call.source->bytesPerRow());
    const gpu::ScissorRect& scissor = call.scissor;
    GpuEngine::shared().forEachBand(scissor.height, [&](int first, int end) {
        program::VertexOut in{};
        for (int y = scissor.y + first; y < scissor.y + end; ++y) {
            std::uint8_t* pixel = target.bytes() + std::size_t(y) * target.bytesPerRow() + std::size_t(scissor.x) * 4;
            for (int x = scissor.x; x < scissor.x + scissor.width; ++x, pixel += 4) {
                if (!triangle.interpolate(x + 0.5, y + 0.5, in)) continue;
                const metal::float4 c = program::fragmentMain(in, screen, call.uniforms);
                pixel[0] = unorm8(c.z);
                pixel[1] = unorm8(c.y);
                pixel[2] = unorm8(c.x);
                pixel[3] = unorm8(c.w);
            }
        }
    });
}

// The one triangle of vertices 0, 1 and 2 covers the whole target.
bool coversTarget(const DrawCall& call) { return call.vertexStart == 0 && call.vertexCount == 3; }

}  // namespace

void draw(const DrawCall& call) {
    if (call.shading == Shading::fast && coversTarget(call) && fastDraw(call)) return;
    for (int first = call.vertexStart; first + 3 <= call.vertexStart + call.vertexCount; first += 3) {
        const program::VertexOut vertices[3] = {program::vertexMain(metal::uint(first)),
                                                program::vertexMain(metal::uint(first + 1)),
                                                program::vertexMain(metal::uint(first + 2))};
        drawTriangle(call, Triangle(vertices, call.target->width(), call.target->height()));
    }
}

}  // namespace quillane::cpu
