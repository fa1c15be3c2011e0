/*
 * Gives speakers one bit each and builds the common channel layouts by combining those bits.
 * Because channel order follows bit order, the order in which speakers are written in an
 * expression has no effect on the channels. The bit positions are therefore part of the interface
 * with the host: moving one would reorder channels as well as rename them. Larger layouts are
 * built from smaller ones, so an edit to a base such as k50 carries through to those derived from
 * it.
 */
#pragma once
// Speakers and speaker arrangements: an arrangement is a set of speaker bits;
// channel i of a bus is the speaker of the i-th lowest set bit.

#include <bit>

#include "orvel/vst3/abi/vst_types.hpp"

namespace orvel::vst3::abi {

// The shift starts from Speaker{1}, not a plain 1, because the positions go up to bit 60 and
// shifting a 32-bit int that far is undefined.
inline constexpr Speaker kSpeakerL = Speaker{1} << 0;
inline constexpr Speaker kSpeakerR = Speaker{1} << 1;
inline constexpr Speaker kSpeakerC = Speaker{1} << 2;
inline constexpr Speaker kSpeakerLfe = Speaker{1} << 3;
inline constexpr Speaker kSpeakerLs = Speaker{1} << 4;
inline constexpr Speaker kSpeakerRs = Speaker{1} << 5;
inline constexpr Speaker kSpeakerLc = Speaker{1} << 6;
inline constexpr Speaker kSpeakerRc = Speaker{1} << 7;
inline constexpr Speaker kSpeakerS = Speaker{1} << 8;
// A second name for the same bit, so combining kSpeakerS and kSpeakerCs still gives one channel.
inline constexpr Speaker kSpeakerCs = kSpeakerS;
inline constexpr Speaker kSpeakerSl = Speaker{1} << 9;
inline constexpr Speaker kSpeakerSr = Speaker{1} << 10;
inline constexpr Speaker kSpeakerTc = Speaker{1} << 11;
inline constexpr Speaker kSpeakerTfl = Speaker{1} << 12;
inline constexpr Speaker kSpeakerTfc = Speaker{1} << 13;
inline constexpr Speaker kSpeakerTfr = Speaker{1} << 14;
inline constexpr Speaker kSpeakerTrl = Speaker{1} << 15;
inline constexpr Speaker kSpeakerTrc = Speaker{1} << 16;
inline constexpr Speaker kSpeakerTrr = Speaker{1} << 17;
inline constexpr Speaker kSpeakerLfe2 = Speaker{1} << 18;
inline constexpr Speaker kSpeakerM = Speaker{1} << 19;
// The ambisonic channels are split into two ranges: ACN n is bit 20 + n for n from 0 to 3, and bit
// 34 + n from 4 on. A single formula for both would hit unrelated speakers, as bit 24 is
// kSpeakerTsl.
inline constexpr Speaker kSpeakerACN0 = Speaker{1} << 20;
inline constexpr Speaker kSpeakerACN1 = Speaker{1} << 21;
inline constexpr Speaker kSpeakerACN2 = Speaker{1} << 22;
inline constexpr Speaker kSpeakerACN3 = Speaker{1} << 23;
inline constexpr Speaker kSpeakerTsl = Speaker{1} << 24;
inline constexpr Speaker kSpeakerTsr = Speaker{1} << 25;
inline constexpr Speaker kSpeakerLcs = Speaker{1} << 26;
inline constexpr Speaker kSpeakerRcs = Speaker{1} << 27;
inline constexpr Speaker kSpeakerBfl = Speaker{1} << 28;
inline constexpr Speaker kSpeakerBfc = Speaker{1} << 29;
inline constexpr Speaker kSpeakerBfr = Speaker{1} << 30;
inline constexpr Speaker kSpeakerPl = Speaker{1} << 31;
// The first bit that does not fit in 32 bits; storing an arrangement in a uint32 would silently
// drop this speaker and those above it.
inline constexpr Speaker kSpeakerPr = Speaker{1} << 32;
inline constexpr Speaker kSpeakerBsl = Speaker{1} << 33;
inline constexpr Speaker kSpeakerBsr = Speaker{1} << 34;
inline constexpr Speaker kSpeakerBrl = Speaker{1} << 35;
inline constexpr Speaker kSpeakerBrc = Speaker{1} << 36;
inline constexpr Speaker kSpeakerBrr = Speaker{1} << 37;
// Ambisonic channels 4 to 24 sit at bits 38 to 58.
inline constexpr Speaker kSpeakerACN4 = Speaker{1} << 38;
inline constexpr Speaker kSpeakerACN5 = Speaker{1} << 39;
inline constexpr Speaker kSpeakerACN6 = Speaker{1} << 40;
inline constexpr Speaker kSpeakerACN7 = Speaker{1} << 41;
inline constexpr Speaker kSpeakerACN8 = Speaker{1} << 42;
inline constexpr Speaker kSpeakerACN9 = Speaker{1} << 43;
inline constexpr Speaker kSpeakerACN10 = Speaker{1} << 44;
inline constexpr Speaker kSpeakerACN11 = Speaker{1} << 45;
inline constexpr Speaker kSpeakerACN12 = Speaker{1} << 46;
inline constexpr Speaker kSpeakerACN13 = Speaker{1} << 47;
inline constexpr Speaker kSpeakerACN14 = Speaker{1} << 48;
inline constexpr Speaker kSpeakerACN15 = Speaker{1} << 49;
inline constexpr Speaker kSpeakerACN16 = Speaker{1} << 50;
inline constexpr Speaker kSpeakerACN17 = Speaker{1} << 51;
inline constexpr Speaker kSpeakerACN18 = Speaker{1} << 52;
inline constexpr Speaker kSpeakerACN19 = Speaker{1} << 53;
inline constexpr Speaker kSpeakerACN20 = Speaker{1} << 54;
inline constexpr Speaker kSpeakerACN21 = Speaker{1} << 55;
inline constexpr Speaker kSpeakerACN22 = Speaker{1} << 56;
inline constexpr Speaker kSpeakerACN23 = Speaker{1} << 57;
inline constexpr Speaker kSpeakerACN24 = Speaker{1} << 58;
inline constexpr Speaker kSpeakerLw = Speaker{1} << 59;
inline constexpr Speaker kSpeakerRw = Speaker{1} << 60;

namespace SpeakerArr {
// No bits set, which channel_count reports as 0 channels.
inline constexpr SpeakerArrangement kEmpty = 0;
// Mono is the M speaker, not L.
inline constexpr SpeakerArrangement kMono = kSpeakerM;
inline constexpr SpeakerArrangement kStereo = kSpeakerL | kSpeakerR;
inline constexpr SpeakerArrangement kStereoSurround = kSpeakerLs | kSpeakerRs;
// The pair Lc and Rc, not the single centre speaker C.
inline constexpr SpeakerArrangement kStereoCenter = kSpeakerLc | kSpeakerRc;
inline constexpr SpeakerArrangement kStereoSide = kSpeakerSl | kSpeakerSr;
inline constexpr SpeakerArrangement kStereoCLfe = kSpeakerC | kSpeakerLfe;
inline constexpr SpeakerArrangement kStereoWide = kSpeakerLw | kSpeakerRw;
inline constexpr SpeakerArrangement k30Cine = kSpeakerL | kSpeakerR | kSpeakerC;
inline constexpr SpeakerArrangement k31Cine = k30Cine | kSpeakerLfe;
inline constexpr SpeakerArrangement k30Music = kSpeakerL | kSpeakerR | kSpeakerS;
// The LFE is bit 3 and S is bit 8, so the channels run L, R, Lfe, S although Lfe is added last.
inline constexpr SpeakerArrangement k31Music = k30Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k40Cine = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerS;
inline constexpr SpeakerArrangement k41Cine = k40Cine | kSpeakerLfe;
inline constexpr SpeakerArrangement k40Music = kSpeakerL | kSpeakerR | kSpeakerLs | kSpeakerRs;
inline constexpr SpeakerArrangement k41Music = k40Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k50 = kSpeakerL | kSpeakerR | kSpeakerC | kSpeakerLs | kSpeakerRs;
// Value 0x3F, in the order L, R, C, Lfe, Ls, Rs. Adding the LFE to k50 moves Ls from channel 3 to
// channel 4, so the two layouts cannot share channel indices beyond C.
inline constexpr SpeakerArrangement k51 = k50 | kSpeakerLfe;
inline constexpr SpeakerArrangement k60Cine = k50 | kSpeakerCs;
inline constexpr SpeakerArrangement k61Cine = k60Cine | kSpeakerLfe;
// Built on k40Music and so has no centre, unlike k60Cine, which starts from k50.
inline constexpr SpeakerArrangement k60Music = k40Music | kSpeakerSl | kSpeakerSr;
inline constexpr SpeakerArrangement k61Music = k60Music | kSpeakerLfe;
inline constexpr SpeakerArrangement k70Cine = k50 | kSpeakerLc | kSpeakerRc;
inline constexpr SpeakerArrangement k71Cine = k70Cine | kSpeakerLfe;
inline constexpr SpeakerArrangement k70Music = k50 | kSpeakerSl | kSpeakerSr;
inline constexpr SpeakerArrangement k71Music = k70Music | kSpeakerLfe;
// Starts from k51, which already contains the LFE: 6 + 2 = 8 channels.
inline constexpr SpeakerArrangement k71CineFullRear = k51 | kSpeakerLcs | kSpeakerRcs;
inline constexpr SpeakerArrangement k51_2 = k51 | kSpeakerTfl | kSpeakerTfr;
// The two height channels are Tsl and Tsr here, while k51_2 uses Tfl and Tfr.
inline constexpr SpeakerArrangement k71_2 = k71Music | kSpeakerTsl | kSpeakerTsr;
// Twelve channels: eight from k71Music, then Tfl, Tfr, Trl and Trr at indices 8 to 11.
inline constexpr SpeakerArrangement k71_4 = k71Music | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
inline constexpr SpeakerArrangement k51_4 = k51 | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
inline constexpr SpeakerArrangement k70_4 = k70Music | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
inline constexpr SpeakerArrangement k50_4 = k50 | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
inline constexpr SpeakerArrangement k80Cube = k40Music | kSpeakerTfl | kSpeakerTfr | kSpeakerTrl | kSpeakerTrr;
inline constexpr SpeakerArrangement kAmbi1stOrderACN = kSpeakerACN0 | kSpeakerACN1 | kSpeakerACN2 | kSpeakerACN3;
// Adds 5 channels to the first-order 4, giving 9. Bits 24 to 37 are unset, so the gap in positions
// leaves no gap in channels: ACN4 is channel 4.
inline constexpr SpeakerArrangement kAmbi2cdOrderACN =
    kAmbi1stOrderACN | kSpeakerACN4 | kSpeakerACN5 | kSpeakerACN6 | kSpeakerACN7 | kSpeakerACN8;
// Seven more channels make 16, the (3 + 1) squared of a third-order set.
inline constexpr SpeakerArrangement kAmbi3rdOrderACN = kAmbi2cdOrderACN | kSpeakerACN9 | kSpeakerACN10 |
                                                       kSpeakerACN11 | kSpeakerACN12 | kSpeakerACN13 |
                                                       kSpeakerACN14 | kSpeakerACN15;
}  // namespace SpeakerArr

// Number of channels of an arrangement.
constexpr int32 channel_count(SpeakerArrangement arrangement) noexcept {
    // One channel per set bit, whatever its position: k51 is 0x3F and gives 6. Bits without a
    // named speaker are counted too, so the result does not validate the arrangement.
    return static_cast<int32>(std::popcount(arrangement));
}

}  // namespace orvel::vst3::abi
