#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "filter/filter_program.h"

namespace quillane::cpu {

// The program's output for one draw's settings, worked out ahead: a pixel depends only on its
// brightness and the dots it lies on (two bits of its dot pattern code, four with stronger
// privacy), so a table over finely stepped brightness and the cases of those bits replaces the
// arithmetic. Steps of 1/4096 keep every pixel within one step of 255 of the program's own.
class ShadingTable {
public:
    // The settings a table is made for; compared as the bytes the program receives.
    struct Key {
        program::Uniforms uniforms;
        bool operator==(const Key& other) const { return std::memcmp(&uniforms, &other.uniforms, sizeof uniforms) == 0; }
    };

    static constexpr int steps = 4096;
    // Cases of the classic and equal-brightness modes, and of stronger privacy.
    static constexpr int cases = 4;
    static constexpr int strongerCases = 16;

    explicit ShadingTable(const program::Uniforms& uniforms);

    // The blue, green, red, alpha pixel (little-endian) of a case at brightness step / steps.
    std::uint32_t at(int kase, int step) const { return pixels_[std::size_t(kase) * (steps + 1) + step]; }
    const std::uint32_t* data() const { return pixels_.data(); }
    // The case of a dot pattern code: (code >> caseShift) & (caseCount - 1).
    int caseShift() const { return caseShift_; }
    int caseCount() const { return caseCount_; }
    // Steps up to textEnd give, in every case, the pixel of step 0; steps from pageStart on, that
    // of the last step.
    int textEnd() const { return textEnd_; }
    int pageStart() const { return pageStart_; }
    std::size_t bytes() const { return pixels_.size() * sizeof(std::uint32_t); }

private:
    bool sameInEveryCase(int step, int as) const;

    std::vector<std::uint32_t> pixels_;
    int caseShift_;
    int caseCount_;
    int textEnd_ = 0;
    int pageStart_ = steps;
};

}  // namespace quillane::cpu
