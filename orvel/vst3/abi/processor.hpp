/*
 * Defines the interface through which a host configures an audio processor and runs it block by
 * block, with the records passed across that boundary. The host agrees on bus arrangements and
 * sample size, calls setupProcessing, switches processing on and then calls process repeatedly.
 * Each call receives a ProcessData that points to audio buffers, parameter changes, events and
 * transport. These records are shared in memory by host and plug-in, so field order and padding
 * matter as much as the types; the check lines state both.
 */
#pragma once
// The audio processor: bus arrangements, processing setup, the processing
// block and its transport context.

#include "orvel/vst3/abi/events.hpp"
#include "orvel/vst3/abi/funknown.hpp"
#include "orvel/vst3/abi/parameter_changes.hpp"
#include "orvel/vst3/abi/speakers.hpp"
#include "orvel/vst3/abi/vst_types.hpp"

#pragma pack(push, 16)

namespace orvel::vst3::abi {

struct ProcessSetup {
    int32 processMode;
    int32 symbolicSampleSize;
    // Upper limit for ProcessData::numSamples, so buffers can be allocated in setupProcessing and
    // not in process.
    int32 maxSamplesPerBlock;
    // The three int32 fields end at 12, and 4 bytes of padding bring this 8-byte value to offset
    // 16.
    SampleRate sampleRate;
};
ORVEL_VST3_CHECK_RECORD(ProcessSetup, 24, 8);
ORVEL_VST3_CHECK_FIELD(ProcessSetup, processMode, 0, 4);
ORVEL_VST3_CHECK_FIELD(ProcessSetup, symbolicSampleSize, 4, 4);
ORVEL_VST3_CHECK_FIELD(ProcessSetup, maxSamplesPerBlock, 8, 4);
ORVEL_VST3_CHECK_FIELD(ProcessSetup, sampleRate, 16, 8);

// One bus of a block. The union member in use follows the block's symbolic
// sample size.
struct AudioBusBuffers {
    int32 numChannels;
    // For a stereo bus with both channels silent the value is 0x3. The 64 bits can describe
    // channels 0 to 63 only.
    uint64 silenceFlags;  // bit i set: channel i is silent
    union {
        Sample32** channelBuffers32;
        Sample64** channelBuffers64;
    };
};
ORVEL_VST3_CHECK_RECORD(AudioBusBuffers, 24, 8);
ORVEL_VST3_CHECK_FIELD(AudioBusBuffers, numChannels, 0, 4);
ORVEL_VST3_CHECK_FIELD(AudioBusBuffers, silenceFlags, 8, 8);
ORVEL_VST3_CHECK_FIELD(AudioBusBuffers, channelBuffers32, 16, 8);
ORVEL_VST3_CHECK_FIELD(AudioBusBuffers, channelBuffers64, 16, 8);

struct Chord {
    // chordMask bits: bit 0 is a minor second above the key note, and so on.
    static constexpr int16 kChordMask = 0x0FFF;
    // Unsigned because 0xF000 is 61440, beyond the int16 maximum of 32767. As an int16 it would
    // turn negative and sign-extend when combined with an int.
    static constexpr uint16 kReservedMask = 0xF000;

    uint8 keyNote;
    uint8 rootNote;
    // A major chord has notes 4 and 7 semitones above the key note; with bit 0 meaning 1 semitone,
    // these are bits 3 and 6, so the mask is 0x48.
    int16 chordMask;
};
ORVEL_VST3_CHECK_RECORD(Chord, 4, 2);
ORVEL_VST3_CHECK_FIELD(Chord, keyNote, 0, 1);
ORVEL_VST3_CHECK_FIELD(Chord, rootNote, 1, 1);
ORVEL_VST3_CHECK_FIELD(Chord, chordMask, 2, 2);

struct FrameRate {
    // flags
    static constexpr uint32 kPullDownRate = 1u << 0;
    static constexpr uint32 kDropRate = 1u << 1;

    // Whole numbers only: 29.97 fps is stored as 30 with kPullDownRate set, and its drop-frame
    // form adds kDropRate, making flags 3.
    uint32 framesPerSecond;
    uint32 flags;
};
ORVEL_VST3_CHECK_RECORD(FrameRate, 8, 4);
ORVEL_VST3_CHECK_FIELD(FrameRate, framesPerSecond, 0, 4);
ORVEL_VST3_CHECK_FIELD(FrameRate, flags, 4, 4);

// Transport of a block. sampleRate and projectTimeSamples are always valid;
// the state bits tell which other fields are.
struct ProcessContext {
    // state
    static constexpr uint32 kPlaying = 1u << 1;
    // Says that looping is switched on. Whether the cycle positions can be read is told by
    // kCycleValid, a separate bit.
    static constexpr uint32 kCycleActive = 1u << 2;
    static constexpr uint32 kRecording = 1u << 3;
    static constexpr uint32 kSystemTimeValid = 1u << 8;
    static constexpr uint32 kProjectTimeMusicValid = 1u << 9;
    static constexpr uint32 kTempoValid = 1u << 10;
    static constexpr uint32 kBarPositionValid = 1u << 11;
    // Covers two fields, cycleStartMusic and cycleEndMusic.
    static constexpr uint32 kCycleValid = 1u << 12;
    static constexpr uint32 kTimeSigValid = 1u << 13;
    // Covers both smpteOffsetSubframes and frameRate.
    static constexpr uint32 kSmpteValid = 1u << 14;
    static constexpr uint32 kClockValid = 1u << 15;
    static constexpr uint32 kContTimeValid = 1u << 17;
    static constexpr uint32 kChordValid = 1u << 18;

    uint32 state;
    double sampleRate;
    TSamples projectTimeSamples;
    int64 systemTime;  // nanoseconds
    // Valid only with kContTimeValid. Unlike projectTimeSamples, it does not jump back when the
    // transport loops.
    TSamples continousTimeSamples;
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;  // 1/80 of a frame
    FrameRate frameRate;
    // Ends at byte 108; 4 bytes of tail padding complete the 112, a multiple of the 8-byte
    // alignment.
    int32 samplesToNextClock;  // MIDI clock, 24 per quarter note; may be negative
};
ORVEL_VST3_CHECK_RECORD(ProcessContext, 112, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, state, 0, 4);
ORVEL_VST3_CHECK_FIELD(ProcessContext, sampleRate, 8, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, projectTimeSamples, 16, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, systemTime, 24, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, continousTimeSamples, 32, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, projectTimeMusic, 40, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, barPositionMusic, 48, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, cycleStartMusic, 56, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, cycleEndMusic, 64, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, tempo, 72, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, timeSigNumerator, 80, 4);
ORVEL_VST3_CHECK_FIELD(ProcessContext, timeSigDenominator, 84, 4);
ORVEL_VST3_CHECK_FIELD(ProcessContext, chord, 88, 4);
ORVEL_VST3_CHECK_FIELD(ProcessContext, smpteOffsetSubframes, 92, 4);
ORVEL_VST3_CHECK_FIELD(ProcessContext, frameRate, 96, 8);
ORVEL_VST3_CHECK_FIELD(ProcessContext, samplesToNextClock, 104, 4);

struct ProcessData {
    int32 processMode;
    int32 symbolicSampleSize;
    // Can be 0 when the host calls process just to deliver parameter changes, so code must not
    // assume that there is audio to handle.
    int32 numSamples;
    int32 numInputs;
    int32 numOutputs;
    // Points to numInputs entries, as outputs does to numOutputs. The five int32 fields before it
    // end at 20, so 4 bytes of padding precede it; seven 8-byte pointers from 24 then give 80.
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    // Optional in VST 3, so check for null before reading state.
    ProcessContext* processContext;
};
ORVEL_VST3_CHECK_RECORD(ProcessData, 80, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, processMode, 0, 4);
ORVEL_VST3_CHECK_FIELD(ProcessData, symbolicSampleSize, 4, 4);
ORVEL_VST3_CHECK_FIELD(ProcessData, numSamples, 8, 4);
ORVEL_VST3_CHECK_FIELD(ProcessData, numInputs, 12, 4);
ORVEL_VST3_CHECK_FIELD(ProcessData, numOutputs, 16, 4);
ORVEL_VST3_CHECK_FIELD(ProcessData, inputs, 24, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, outputs, 32, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, inputParameterChanges, 40, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, outputParameterChanges, 48, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, inputEvents, 56, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, outputEvents, 64, 8);
ORVEL_VST3_CHECK_FIELD(ProcessData, processContext, 72, 8);

// Found on the component object.
class IAudioProcessor : public FUnknown {
public:
    virtual tresult ORVEL_VST3_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                                      SpeakerArrangement* outputs, int32 numOuts) = 0;
    virtual tresult ORVEL_VST3_API getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) = 0;
    virtual tresult ORVEL_VST3_API canProcessSampleSize(int32 symbolicSampleSize) = 0;
    virtual uint32 ORVEL_VST3_API getLatencySamples() = 0;
    // Comes before activation and before setProcessing(true); the sample size and block limit
    // given here apply to the process calls that follow.
    virtual tresult ORVEL_VST3_API setupProcessing(ProcessSetup& setup) = 0;
    virtual tresult ORVEL_VST3_API setProcessing(TBool state) = 0;
    virtual tresult ORVEL_VST3_API process(ProcessData& data) = 0;
    virtual uint32 ORVEL_VST3_API getTailSamples() = 0;

    static constexpr Uid iid = make_uid(0x42043F99, 0xB7DA453C, 0xA569E79D, 0x9AAEC33D);

protected:
    ~IAudioProcessor() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IAudioProcessor);

// Found on the processor object; asked once before activation. The request
// bits are not the ProcessContext state bits they ask for.
class IProcessContextRequirements : public FUnknown {
public:
    static constexpr uint32 kNeedSystemTime = 1u << 0;
    static constexpr uint32 kNeedContinousTimeSamples = 1u << 1;
    static constexpr uint32 kNeedProjectTimeMusic = 1u << 2;
    static constexpr uint32 kNeedBarPositionMusic = 1u << 3;
    // One request bit for the pair of cycle positions, matching the single kCycleValid bit in the
    // answer.
    static constexpr uint32 kNeedCycleMusic = 1u << 4;
    static constexpr uint32 kNeedSamplesToNextClock = 1u << 5;
    // This is bit 6 (64), while the matching kTempoValid is bit 10 (1024), so a request mask
    // cannot be compared with ProcessContext::state directly.
    static constexpr uint32 kNeedTempo = 1u << 6;
    static constexpr uint32 kNeedTimeSignature = 1u << 7;
    static constexpr uint32 kNeedChord = 1u << 8;
    static constexpr uint32 kNeedFrameRate = 1u << 9;
    static constexpr uint32 kNeedTransportState = 1u << 10;

    virtual uint32 ORVEL_VST3_API getProcessContextRequirements() = 0;

    static constexpr Uid iid = make_uid(0x2A654303, 0xEF764E3D, 0x95B5FE83, 0x730EF6D0);

protected:
    ~IProcessContextRequirements() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IProcessContextRequirements);

class IAudioPresentationLatency : public FUnknown {
public:
    // Set per bus, with direction and index together naming the bus, since input 0 and output 0
    // are different buses.
    virtual tresult ORVEL_VST3_API setAudioPresentationLatencySamples(BusDirection dir, int32 busIndex,
                                                                      uint32 latencyInSamples) = 0;

    static constexpr Uid iid = make_uid(0x309ECE78, 0xEB7D4FAE, 0x8B2225D9, 0x09FD08B6);

protected:
    ~IAudioPresentationLatency() = default;
};
ORVEL_VST3_CHECK_INTERFACE(IAudioPresentationLatency);

}  // namespace orvel::vst3::abi

#pragma pack(pop)
