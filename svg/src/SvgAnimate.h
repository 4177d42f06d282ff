#pragma once
// Animation values: the value parsers of the timing and animation attributes, the record
// of one animation element (its timing, target attribute, value type, parsed values and
// key lists) and the computation of the animated value at a time into its simple duration.

#include <cstddef>
#include <cstdint>

#include "SvgFixed.h"
#include "SvgNode.h"
#include "SvgTiming.h"

namespace kel::svg {

struct SvgValueKinds;

struct SvgParser;
struct SvgPath;

// Value types of an animation's target attribute.
enum SvgAnimValueType : std::uint32_t {
    SVG_ANIM_KEYWORD = 1,
    SVG_ANIM_NUMBER = 2,
    SVG_ANIM_DISCRETE = 8,
    SVG_ANIM_STRING = 32,
    SVG_ANIM_TRANSFORM = 33,
    SVG_ANIM_MOTION = 34,
    SVG_ANIM_PATH = 64,
    SVG_ANIM_LIST = 128,
    SVG_ANIM_COLOUR = 256,
};

enum SvgAnimMode : std::uint8_t {
    SVG_ANIM_MODE_NONE = 0,
    SVG_ANIM_MODE_DISCARD = 1,
    SVG_ANIM_MODE_VALUES = 2,
    SVG_ANIM_MODE_FROM_TO = 3,
    SVG_ANIM_MODE_FROM_BY = 4,
    SVG_ANIM_MODE_BY = 5,
    SVG_ANIM_MODE_TO = 6,
};

// One parsed value: a slot of the target attribute's own kind (a pointer for paths and
// other pointer kinds), or up to three numbers for transforms and motion points.
struct SvgAnimValue {
    SvgSlot slot;
    SvgFixed numbers[3];
    std::uint8_t count;
    std::uint8_t pointer;
};

struct SvgAnimation {
    SvgTimed timed;
    SvgNode* node;
    SvgNode* target;
    std::uint32_t valueType;
    std::uint8_t attribute;  // target attribute code
    std::uint8_t mode;
    std::uint8_t calcMode;  // 8 discrete, 9 linear, 10 paced, 11 spline
    std::uint8_t additive;  // 1: sum
    std::uint8_t accumulate;
    std::uint8_t transformType;  // kSvgValueTranslate .. kSvgValueSkewY
    std::uint8_t rotate;         // motion: 0 angle, 1 auto, 2 auto-reverse
    std::uint8_t usable;
    SvgFixed rotateAngle;
    std::uint32_t count;   // values
    SvgAnimValue* values;  // count entries
    std::int32_t* keys;    // count key times in ms into the simple duration, or null
    SvgFixed* keyTimes;    // given keyTimes (16.16), keyTimesCount of them
    std::uint32_t keyTimesCount;
    SvgFixed* splines;  // 4 per interval, 0 .. 1.0
    std::uint32_t splineCount;
    SvgFixed* keyPoints;
    std::uint32_t keyPointsCount;
    SvgPath* motionPath;  // owned
    SvgFixed motionLength;
    std::int32_t keysFor;  // the duration the keys were built for, -1 before
};

// Value parsers of the dispatcher: begin and end lists, raw from/to/by/values texts, key
// lists (keyTimes, keySplines, keyPoints) and attributeName.
std::uint32_t svgParseTimingValue(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgAnimCaptureValueText(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgAnimParseKeyList(SvgParser* parser, const char* text, SvgSlot* slot);
std::uint32_t svgAnimParseAttributeName(SvgParser* parser, const char* text, SvgSlot* slot);
// Releases what the timing and animation value kinds hold; false for other kinds.
bool svgAnimReleaseValue(SvgArena* arena, std::uint32_t kind, void* held);
// Adds the timing, animation value, key list and attribute name value kinds.
bool svgAnimateRegisterValueKinds(SvgValueKinds* kinds);

// The value type of an attribute animated by an element of `animationKind` on `target`.
std::uint32_t svgAnimValueTypeOf(std::uint8_t animationKind, const SvgNode* target, std::uint8_t attribute);

// Builds the record of a timed element: timing attributes, target, values and keys. The
// parser parses values with the target attribute's own parser. False when memory ran out;
// an element that cannot animate keeps `usable` 0 and state SVG_TIMED_UNUSABLE.
bool svgAnimPrepare(SvgParser* parser, SvgAnimation* animation, SvgNode* node);
void svgAnimFree(SvgArena* arena, SvgAnimation* animation);

// Key list checks of the values: keyTimes 0 ... 1.0 ascending, keySplines in fours of
// 0 .. 1.0. Answer SVG_ATTR_OK or SVG_ATTR_BAD_VALUE.
std::uint32_t svgAnimCheckKeyTimes(const SvgFixed* keys, std::uint32_t count);
std::uint32_t svgAnimCheckKeySplines(const SvgFixed* values, std::uint32_t count);

// Key times in ms for a simple duration; false when the distances of a paced animation add
// up to nothing or the duration is too long to scale.
bool svgAnimKeyTimes(SvgAnimation* animation, std::int32_t duration);
// The interval and its fraction (16.16) at `time` ms into the simple duration; `quarter`
// tells whether a quarter of the interval has passed.
SvgFixed svgAnimInterval(const SvgAnimation* animation, std::int32_t time, std::uint32_t* index,
                         bool* quarter);
// The pacing distance between two values.
SvgFixed svgAnimValueDistance(const SvgAnimation* animation, const SvgAnimValue* a, const SvgAnimValue* b);

// The running state of one animated attribute while the animations of a frame are
// composed onto it.
struct SvgAnimSample {
    SvgSlot word;  // numbers, colours, keywords
    std::uint8_t pointer;
    SvgMatrix matrix;  // transforms
    SvgMatrix motion;  // the motion matrix, applied outside the transform
    std::uint8_t hasMotion;
    SvgPath* path;     // path results (the sample's own)
    SvgArray* list;    // list results (the sample's own)
    SvgSlot baseWord;  // the value before this frame's animations
    std::uint8_t basePointer;
};

// Composes the animation's value at `simple` ms into its simple duration (iteration
// `iteration`) onto the sample.
void svgAnimCompute(SvgAnimation* animation, SvgArena* arena, std::int32_t simple, std::uint16_t iteration,
                    SvgAnimSample* sample);
// A number's value under a fraction: from + (to - from) t.
SvgFixed svgAnimLerp(SvgFixed from, SvgFixed to, SvgFixed t);
std::uint32_t svgAnimLerpColour(std::uint32_t from, std::uint32_t to, SvgFixed t);
// Releases what a sample owns (its path and list results).
void svgAnimSampleFree(SvgArena* arena, SvgAnimSample* sample);

}  // namespace kel::svg
