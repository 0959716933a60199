#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quillane {

// Red, green, blue and alpha, each 0…1.
using Color = std::array<float, 4>;

// The two channels that equal-brightness glasses solve with: `solver` keeps the naked-eye
// brightness level, `free` carries its own dot pattern.
struct EqualBrightnessChannels {
    int solver;
    int free;
    friend bool operator==(const EqualBrightnessChannels&, const EqualBrightnessChannels&) = default;
};

// The coloured glasses the viewer wears. Channels are numbered 0 red, 1 green, 2 blue.
class Glasses {
public:
    enum Case : std::uint8_t { red, green, blue };

    constexpr Glasses(Case value) : value_(value) {}
    constexpr operator Case() const { return value_; }

    static const std::array<Glasses, 3> allCases;

    // The case whose raw value is exactly `rawValue`, case-sensitive, nothing trimmed.
    static std::optional<Glasses> fromRawValue(std::string_view rawValue);

    std::string_view rawValue() const;
    std::string_view title() const;
    int passChannel() const { return value_; }
    // Present for the glasses drawn in the equal-brightness mode (red and blue).
    std::optional<EqualBrightnessChannels> equalBrightnessChannels() const;
    // The channels that Stronger Privacy solves with: for red and blue their own pair; for green
    // red and blue, which can make up for green only in Stronger Privacy's dimmer picture.
    EqualBrightnessChannels strongerPrivacyChannels() const;
    Color dotColor() const;
    Color textColor() const;

private:
    Case value_;
};

static_assert(sizeof(Glasses) == 1);

}  // namespace quillane
