/*
 * Supplies the shared vocabulary of the audio interfaces: scalar aliases, numeric codes and the
 * texts used to classify plug-ins. The values cross the binary boundary between host and plug-in,
 * so changing one breaks agreement with modules built separately. Most codes are plain integer
 * aliases rather than enums, which fixes their width but lets the compiler accept a code from the
 * wrong group. Some groups are consecutive choices to be compared with ==, others are bit flags to
 * be combined with | and tested with &.
 */
#pragma once
// Types and constants shared by the audio interfaces: texts, parameter and
// bus numbers, modes, restart flags, note expressions, MIDI controllers,
// version and category strings.

#include "orvel/vst3/abi/types.hpp"

namespace orvel::vst3::abi {

// ---------------------------------------------------------------------------
// Version of the interfaces declared here.

inline constexpr char kVstVersionString[] = "VST 3.7.14";
// The three numbers and the version text above are independent literals, so they have to be
// changed together.
inline constexpr uint32 kVstVersionMajor = 3;
inline constexpr uint32 kVstVersionMinor = 7;
inline constexpr uint32 kVstVersionSub = 14;
// Packs one byte each for minor and sub below the major number: 3.7.14 gives 0x03070E, or 198414.
// Packed versions compare in release order as long as minor and sub stay below 256.
inline constexpr uint32 kVstVersion = (kVstVersionMajor << 16) | (kVstVersionMinor << 8) | kVstVersionSub;

// ---------------------------------------------------------------------------
// Basic audio types.

using TChar = char16;                // UTF-16 code unit
using String128 = TChar[128];        // as a parameter: a pointer to 128 units
using CString = const char8*;        // the 8-bit text of IUnitInfo::getProgramInfo
using ParamID = uint32;
using ParamValue = double;           // normalised, 0.0 to 1.0
using TSamples = int64;
using TQuarterNotes = double;
using SampleRate = double;
using Sample32 = float;
using Sample64 = double;
using SpeakerArrangement = uint64;
using Speaker = uint64;
using MediaType = int32;
using BusDirection = int32;
using BusType = int32;
using IoMode = int32;
using UnitID = int32;
using ProgramListID = int32;
using CtrlNumber = int16;
using ColorSpec = uint32;            // ARGB: alpha 24-31, red 16-23, green 8-15, blue 0-7
using KnobMode = int32;
using NoteExpressionTypeID = uint32;
using NoteExpressionValue = double;
using KeyswitchTypeID = uint32;
using PhysicalUITypeID = uint32;

// Counts UTF-16 units, not bytes: the array takes 256 bytes and holds at most 127 units of text
// plus the terminator. A character outside the basic plane uses two units.
inline constexpr std::size_t kString128Size = 128;
static_assert(sizeof(String128) == 256 && alignof(String128) == 2);

// Media types.
inline constexpr MediaType kAudio = 0;
inline constexpr MediaType kEvent = 1;
// A count, not a media type; valid types are those below it, 0 and 1.
inline constexpr MediaType kNumMediaTypes = 2;

// Bus directions.
inline constexpr BusDirection kInput = 0;
inline constexpr BusDirection kOutput = 1;

// Bus types: main buses come before auxiliary ones (such as a side-chain).
inline constexpr BusType kMain = 0;
inline constexpr BusType kAux = 1;

// I/O modes (instruments only, apart from the offline context).
inline constexpr IoMode kSimple = 0;
inline constexpr IoMode kAdvanced = 1;
// Shares the value 2 with kOffline below, but belongs to a different setting. Both are int32, so
// passing one for the other compiles.
inline constexpr IoMode kOfflineProcessing = 2;

// Process modes (ProcessSetup::processMode, ProcessData::processMode).
inline constexpr int32 kRealtime = 0;
inline constexpr int32 kPrefetch = 1;
inline constexpr int32 kOffline = 2;

// Symbolic sample sizes.
inline constexpr int32 kSample32 = 0;
// A selector, not a width: 64-bit samples are 1, so code that needs a byte size must map 0 to 4
// and 1 to 8.
inline constexpr int32 kSample64 = 1;

// getTailSamples answers.
inline constexpr uint32 kNoTail = 0;
// A sentinel at the top of the uint32 range. Test for it before doing arithmetic, since adding
// even one sample wraps to 0, which reads as no tail.
inline constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;

// Component flags (PClassInfo2::classFlags).
inline constexpr uint32 kDistributable = 1u << 0;
// A bit beside kDistributable; a class with both properties reports 1 | 2 = 3.
inline constexpr uint32 kSimpleModeSupported = 1u << 1;

// Knob modes (IEditController2::setKnobMode).
inline constexpr KnobMode kCircularMode = 0;
inline constexpr KnobMode kRelativCircularMode = 1;
inline constexpr KnobMode kLinearMode = 2;

// Restart flags (IComponentHandler::restartComponent).
inline constexpr int32 kReloadComponent = 1 << 0;
// Restart flags can be combined in one call: changed latency and parameter titles together give 8
// | 16 = 24. A receiver should test each bit, because a switch on the whole value would miss such
// combinations.
inline constexpr int32 kIoChanged = 1 << 1;
inline constexpr int32 kParamValuesChanged = 1 << 2;
inline constexpr int32 kLatencyChanged = 1 << 3;
inline constexpr int32 kParamTitlesChanged = 1 << 4;
inline constexpr int32 kMidiCCAssignmentChanged = 1 << 5;
inline constexpr int32 kNoteExpressionChanged = 1 << 6;
inline constexpr int32 kIoTitlesChanged = 1 << 7;
inline constexpr int32 kPrefetchableSupportChanged = 1 << 8;
inline constexpr int32 kRoutingInfoChanged = 1 << 9;
inline constexpr int32 kKeyswitchChanged = 1 << 10;
// The highest flag here, 0x800; the twelve flags together fill bits 0 to 11, or 0xFFF.
inline constexpr int32 kParamIDMappingChanged = 1 << 11;

// Parameter ids: the plug-in's range; the upper half is the host's.
inline constexpr ParamID kNoParamId = 0xFFFFFFFFu;
inline constexpr ParamID kMinParamId = 0;
// Leaves the top bit clear, so kNoParamId can never collide with an id in the plug-in's range. An
// id built from a hash must have that bit masked off.
inline constexpr ParamID kMaxParamId = 0x7FFFFFFFu;

// Units and program lists.
inline constexpr UnitID kRootUnitId = 0;
// Negative because 0 is a real unit, the root. For the same reason a zero-filled UnitInfo does not
// mean "none": it names the root as its parent and program list 0, so both fields must be set
// explicitly.
inline constexpr UnitID kNoParentUnitId = -1;
inline constexpr ProgramListID kNoProgramListId = -1;
// Used in place of a program index to refer to the programs of a list as a whole; it must not be
// used to index an array.
inline constexpr int32 kAllProgramInvalid = -1;

// Note expression type ids.
inline constexpr NoteExpressionTypeID kVolumeTypeID = 0;
inline constexpr NoteExpressionTypeID kPanTypeID = 1;
inline constexpr NoteExpressionTypeID kTuningTypeID = 2;
inline constexpr NoteExpressionTypeID kVibratoTypeID = 3;
inline constexpr NoteExpressionTypeID kExpressionTypeID = 4;
inline constexpr NoteExpressionTypeID kBrightnessTypeID = 5;
inline constexpr NoteExpressionTypeID kTextTypeID = 6;
inline constexpr NoteExpressionTypeID kPhonemeTypeID = 7;
// Start of the range for a plug-in's own expression types, far above the predefined ids 0 to 7 so
// that the two cannot overlap.
inline constexpr NoteExpressionTypeID kCustomStart = 100000;
inline constexpr NoteExpressionTypeID kCustomEnd = 200000;
// Id 0 is already volume, so "no type" needs a value at the other end of the range; a zeroed field
// would mean volume.
inline constexpr NoteExpressionTypeID kInvalidTypeID = 0xFFFFFFFFu;

// Key switch type ids.
inline constexpr KeyswitchTypeID kNoteOnKeyswitchTypeID = 0;
inline constexpr KeyswitchTypeID kOnTheFlyKeyswitchTypeID = 1;
inline constexpr KeyswitchTypeID kOnReleaseKeyswitchTypeID = 2;
inline constexpr KeyswitchTypeID kKeyRangeTypeID = 3;

// Physical UI type ids.
inline constexpr PhysicalUITypeID kPUIXMovement = 0;
inline constexpr PhysicalUITypeID kPUIYMovement = 1;
inline constexpr PhysicalUITypeID kPUIPressure = 2;
// The number of types above, so an array indexed by type has 3 entries, 0 to 2. kInvalidPUITypeID
// must be ruled out before indexing.
inline constexpr PhysicalUITypeID kPUITypeCount = 3;
inline constexpr PhysicalUITypeID kInvalidPUITypeID = 0xFFFFFFFFu;

// MIDI controller numbers (IMidiMapping, LegacyMIDICCOutEvent). 128 and 129
// are not MIDI controllers; 130 to 132 exist for legacy output events only,
// and 130 is also the count.
inline constexpr CtrlNumber kCtrlBankSelectMSB = 0;
inline constexpr CtrlNumber kCtrlModWheel = 1;
inline constexpr CtrlNumber kCtrlBreath = 2;
inline constexpr CtrlNumber kCtrlFoot = 4;
inline constexpr CtrlNumber kCtrlPortaTime = 5;
// High half of a 14-bit value whose low half is kCtrlDataEntryLSB. Halves of 1 and 5 combine as 1
// * 128 + 5 = 133.
inline constexpr CtrlNumber kCtrlDataEntryMSB = 6;
inline constexpr CtrlNumber kCtrlVolume = 7;
inline constexpr CtrlNumber kCtrlBalance = 8;
inline constexpr CtrlNumber kCtrlPan = 10;
inline constexpr CtrlNumber kCtrlExpression = 11;
inline constexpr CtrlNumber kCtrlEffect1 = 12;
inline constexpr CtrlNumber kCtrlEffect2 = 13;
inline constexpr CtrlNumber kCtrlGPC1 = 16;
inline constexpr CtrlNumber kCtrlGPC2 = 17;
inline constexpr CtrlNumber kCtrlGPC3 = 18;
inline constexpr CtrlNumber kCtrlGPC4 = 19;
// Low-half controllers sit 32 above their high half: bank select is 0 and 32, data entry 6 and 38.
inline constexpr CtrlNumber kCtrlBankSelectLSB = 32;
inline constexpr CtrlNumber kCtrlDataEntryLSB = 38;
// Controllers 64 to 69 act as switches. By MIDI convention values 0 to 63 mean off and 64 to 127
// mean on.
inline constexpr CtrlNumber kCtrlSustainOnOff = 64;
inline constexpr CtrlNumber kCtrlPortaOnOff = 65;
inline constexpr CtrlNumber kCtrlSustenutoOnOff = 66;
inline constexpr CtrlNumber kCtrlSoftPedalOnOff = 67;
inline constexpr CtrlNumber kCtrlLegatoFootSwOnOff = 68;
inline constexpr CtrlNumber kCtrlHold2OnOff = 69;
inline constexpr CtrlNumber kCtrlSoundVariation = 70;
inline constexpr CtrlNumber kCtrlFilterCutoff = 71;
inline constexpr CtrlNumber kCtrlReleaseTime = 72;
inline constexpr CtrlNumber kCtrlAttackTime = 73;
inline constexpr CtrlNumber kCtrlFilterResonance = 74;
inline constexpr CtrlNumber kCtrlDecayTime = 75;
inline constexpr CtrlNumber kCtrlVibratoRate = 76;
inline constexpr CtrlNumber kCtrlVibratoDepth = 77;
inline constexpr CtrlNumber kCtrlVibratoDelay = 78;
inline constexpr CtrlNumber kCtrlSoundCtrler10 = 79;
// The general-purpose controllers are not one run: 1 to 4 are 16 to 19, and 5 to 8 are 80 to 83.
// Computing kCtrlGPC1 + 4 gives 20, not this one.
inline constexpr CtrlNumber kCtrlGPC5 = 80;
inline constexpr CtrlNumber kCtrlGPC6 = 81;
inline constexpr CtrlNumber kCtrlGPC7 = 82;
inline constexpr CtrlNumber kCtrlGPC8 = 83;
inline constexpr CtrlNumber kCtrlPortaControl = 84;
// Effect depths 1 to 5 are consecutive, so depth n is 90 + n.
inline constexpr CtrlNumber kCtrlEff1Depth = 91;
inline constexpr CtrlNumber kCtrlEff2Depth = 92;
inline constexpr CtrlNumber kCtrlEff3Depth = 93;
inline constexpr CtrlNumber kCtrlEff4Depth = 94;
inline constexpr CtrlNumber kCtrlEff5Depth = 95;
inline constexpr CtrlNumber kCtrlDataIncrement = 96;
inline constexpr CtrlNumber kCtrlDataDecrement = 97;
// Here the low half has the smaller number, the reverse of bank select and data entry, so the + 32
// rule does not apply. The same holds for the RPN pair.
inline constexpr CtrlNumber kCtrlNRPNSelectLSB = 98;
inline constexpr CtrlNumber kCtrlNRPNSelectMSB = 99;
inline constexpr CtrlNumber kCtrlRPNSelectLSB = 100;
inline constexpr CtrlNumber kCtrlRPNSelectMSB = 101;
// From 120 up, MIDI reserves the numbers for channel mode messages, which act on the whole channel
// instead of carrying a continuous value.
inline constexpr CtrlNumber kCtrlAllSoundsOff = 120;
inline constexpr CtrlNumber kCtrlResetAllCtrlers = 121;
inline constexpr CtrlNumber kCtrlLocalCtrlOnOff = 122;
inline constexpr CtrlNumber kCtrlAllNotesOff = 123;
inline constexpr CtrlNumber kCtrlOmniModeOff = 124;
inline constexpr CtrlNumber kCtrlOmniModeOn = 125;
inline constexpr CtrlNumber kCtrlPolyModeOnOff = 126;
inline constexpr CtrlNumber kCtrlPolyModeOn = 127;
// Does not fit in a 7-bit MIDI data byte. Masking with 0x7F would turn 128 into 0, bank select,
// and pitch bend into 1, the modulation wheel.
inline constexpr CtrlNumber kAfterTouch = 128;
inline constexpr CtrlNumber kPitchBend = 129;
// A table of this size covers indices 0 to 129, including aftertouch and pitch bend. The legacy
// numbers 130 to 132 fall outside it.
inline constexpr CtrlNumber kCountCtrlNumber = 130;
// Equal to kCountCtrlNumber, so one switch cannot have a case for both, and a bounds check against
// the count rejects this number.
inline constexpr CtrlNumber kCtrlProgramChange = 130;
inline constexpr CtrlNumber kCtrlPolyPressure = 131;
inline constexpr CtrlNumber kCtrlQuarterFrame = 132;

// ---------------------------------------------------------------------------
// Class categories, sub-categories and view names.

inline constexpr char kVstAudioEffectClass[] = "Audio Module Class";
// Category texts are matched by content, so spaces and capitals are part of the value.
inline constexpr char kVstComponentControllerClass[] = "Component Controller Class";
inline constexpr char kPluginCompatibilityClass[] = "Plugin Compatibility Class";

namespace ViewType {
// The view name passed when the host asks a controller to create its editor.
inline constexpr char kEditor[] = "editor";
}  // namespace ViewType

// Sub-category texts for PClassInfo2::subCategories; several are joined with '|'.
namespace PlugType {
// Some of these texts are already joined. To add another property, append '|' and its text: kFxEQ
// with kStereo gives "Fx|EQ|Stereo".
inline constexpr char kFx[] = "Fx";
inline constexpr char kFxAnalyzer[] = "Fx|Analyzer";
inline constexpr char kFxBass[] = "Fx|Bass";
inline constexpr char kFxChannelStrip[] = "Fx|Channel Strip";
inline constexpr char kFxDelay[] = "Fx|Delay";
inline constexpr char kFxDistortion[] = "Fx|Distortion";
inline constexpr char kFxDrums[] = "Fx|Drums";
inline constexpr char kFxDynamics[] = "Fx|Dynamics";
inline constexpr char kFxEQ[] = "Fx|EQ";
inline constexpr char kFxFilter[] = "Fx|Filter";
inline constexpr char kFxGenerator[] = "Fx|Generator";
inline constexpr char kFxGuitar[] = "Fx|Guitar";
// Contains both "Fx" and "Instrument", so a search for "Instrument" anywhere in the text also
// finds effects. Split at '|' and look at the position of each part.
inline constexpr char kFxInstrument[] = "Fx|Instrument";
inline constexpr char kFxInstrumentExternal[] = "Fx|Instrument|External";
inline constexpr char kFxMastering[] = "Fx|Mastering";
inline constexpr char kFxMicrophone[] = "Fx|Microphone";
inline constexpr char kFxModulation[] = "Fx|Modulation";
inline constexpr char kFxNetwork[] = "Fx|Network";
inline constexpr char kFxPitchShift[] = "Fx|Pitch Shift";
inline constexpr char kFxRestoration[] = "Fx|Restoration";
inline constexpr char kFxReverb[] = "Fx|Reverb";
inline constexpr char kFxSpatial[] = "Fx|Spatial";
inline constexpr char kFxSurround[] = "Fx|Surround";
inline constexpr char kFxTools[] = "Fx|Tools";
inline constexpr char kFxVocals[] = "Fx|Vocals";
inline constexpr char kInstrument[] = "Instrument";
inline constexpr char kInstrumentDrum[] = "Instrument|Drum";
inline constexpr char kInstrumentExternal[] = "Instrument|External";
inline constexpr char kInstrumentPiano[] = "Instrument|Piano";
inline constexpr char kInstrumentSampler[] = "Instrument|Sampler";
inline constexpr char kInstrumentSynth[] = "Instrument|Synth";
inline constexpr char kInstrumentSynthSampler[] = "Instrument|Synth|Sampler";
inline constexpr char kAmbisonics[] = "Ambisonics";
inline constexpr char kAnalyzer[] = "Analyzer";
// Opposite in meaning to kOnlyOfflineProcess, yet both contain "OfflineProcess"; compare the
// complete part between separators.
inline constexpr char kNoOfflineProcess[] = "NoOfflineProcess";
inline constexpr char kOnlyARA[] = "OnlyARA";
inline constexpr char kOnlyOfflineProcess[] = "OnlyOfflineProcess";
// The text is "OnlyRT", shorter than the constant's name suggests.
inline constexpr char kOnlyRealTime[] = "OnlyRT";
inline constexpr char kSpatial[] = "Spatial";
// Has the same parts as kFxSpatial in the other order, so comparing whole texts treats the two as
// different.
inline constexpr char kSpatialFx[] = "Spatial|Fx";
inline constexpr char kUpDownMix[] = "Up-Downmix";
inline constexpr char kMono[] = "Mono";
inline constexpr char kStereo[] = "Stereo";
inline constexpr char kSurround[] = "Surround";
}  // namespace PlugType

}  // namespace orvel::vst3::abi
