// The host's commands against the test bundle, an effect whose answers and
// output are known (tests/test_plugin).

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "tools/orvel-host/audio.hpp"
#include "tools/orvel-host/cli.hpp"
#include "tools/orvel-host/plugin.hpp"

#if defined(_WIN32)
#include "orvel/core/windows.hpp"
#else
#include <cstdlib>
#endif

namespace {

struct HostRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command inside the test process, not as a child. The bundle is thus loaded into this
// process and sees the environment variable that Fault sets.
HostRun run(const std::vector<std::string>& args) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = orvel::host::run_cli(args, out, err);
    return {status, out.str(), err.str()};
}

// Sets the test effect's fault for the scope.
class Fault {
public:
    // Has to be constructed before run(), since the test effect reads the variable when it is
    // created. The setting holds for the whole process.
    explicit Fault(const char* name) { set(name); }
    // Clears the variable also when a failed ASSERT returns early, so a fault does not leak into
    // the next test.
    ~Fault() { set(nullptr); }

private:
    static void set(const char* name) {
#if defined(_WIN32)
        // A null value deletes the variable. The effect reads it with GetEnvironmentVariableA, the
        // matching call, because the C runtime keeps its own copy of the environment that this
        // call does not update.
        SetEnvironmentVariableA("ORVEL_HOST_TEST_FAULT", name);
#else
        if (name != nullptr) {
            setenv("ORVEL_HOST_TEST_FAULT", name, 1);
        } else {
            unsetenv("ORVEL_HOST_TEST_FAULT");
        }
#endif
    }
};

std::string temp_path(const std::string& name) {
    // The name of the running test becomes part of the file name, so two tests that both ask for
    // "out.wav" get different files. Outside a running test the info pointer is null, so call this
    // from a test body only.
    const testing::TestInfo* info = testing::UnitTest::GetInstance()->current_test_info();
    return (std::filesystem::temp_directory_path() / (std::string("orvel-host-") + info->name() + "-" + name))
        .string();
}

TEST(Sequence, PassesOnTheTestBundle) {
    const HostRun r = run({"sequence", ORVEL_HOST_TEST_BUNDLE, "--seconds", "0.3"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    EXPECT_TRUE(r.err.empty()) << r.err;
    // Each text is looked up on its own, so the order in the output is not checked. Some numbers
    // follow from the effect: 2080 controllers are 16 channels times 130 controller numbers, one
    // of them mapped; 0x440 is the tempo flag 0x40 plus the transport flag 0x400; 5000 bytes in
    // pieces of 1000 take five reads and a sixth that finds the end.
    const std::vector<std::string> expected{
        "class 0: \"Host Test Gain\" (Audio Module Class)",
        "the controller is the component itself",
        "MIDI mapping: 1 of 2080 controllers",
        "arrangement \"stereo with side-chain\": accepted",
        "arrangement \"stereo without side-chain\": accepted",
        "arrangement \"mono\": accepted",
        "arrangement \"mono to stereo\": refused",
        "process context: the plug-in asks for the flags 0x440",
        "pass \"mono\", 64-bit",
        "pass \"stereo with side-chain\", 32-bit, in place",
        "with MIDI",
        // Delay is automated: its latency changes reach the handler on the
        // UI thread (the run loop on Linux, getParamNormalized on Windows).
        "latency changed",
        "state: getState wrote 5000 bytes in 1 write call(s)",
        "state: into a stream that takes 2500 bytes, getState answered kResultFalse",
        "through 6 reads of at most 1000 bytes",
        "module: unloaded",
        "sequence: passed",
    };
    for (const std::string& text : expected) {
        EXPECT_NE(r.out.find(text), std::string::npos) << "missing: " << text << "\n" << r.out;
    }
}

TEST(Sequence, FailsWithAClearMessageOnEachFaultOfThePlugIn) {
    struct Case {
        const char* fault;
        const char* message;
    };
    // The fault names must match the table in the effect's read_fault, as an unknown name there
    // means no fault and the sequence would pass. The messages pin the beginning of the error:
    // 2500 of 5000 bytes is the stream that stops half-way, and "L R after M" is a stereo answer
    // to an accepted mono arrangement.
    const std::vector<Case> cases{
        {"short-write-ok", "IComponent::getState answered kResultOk although the stream took only 2500 of its 5000 bytes"},
        {"empty-state", "IComponent::getState answered kResultOk but wrote no bytes"},
        {"restart-off-thread",
         "the plug-in misused the component handler: IComponentHandler::restartComponent was called from a thread "
         "other than the host's UI thread"},
        {"nan-output", "IAudioProcessor::process produced a sample that is not finite in block 0"},
        {"refusal-keeps-obj",
         "IComponent::queryInterface refused an unknown interface (kNoInterface) but did not set *obj to null"},
        {"bad-arrangement",
         "IAudioProcessor::getBusArrangement(input, 0) reports L R after M was accepted"},
        {"edit-outside", "the plug-in misused the component handler: performEdit(0) outside beginEdit/endEdit"},
    };
    for (const Case& c : cases) {
        // Lives for one pass of the loop, so its destructor clears the variable before the next
        // fault is set.
        const Fault fault(c.fault);
        const HostRun r = run({"sequence", ORVEL_HOST_TEST_BUNDLE, "--seconds", "0.05"});
        EXPECT_EQ(r.status, 1) << c.fault;
        // The prefix shows that the host found the fault itself and reported it as an error.
        // Expectations, not assertions, let the other faults run after a mismatch.
        EXPECT_TRUE(r.err.starts_with(std::string("orvel-host: error: ") + c.message)) << c.fault << ": " << r.err;
    }
}

// The latency check of the sequence on the test effect, whose Delay is its
// latency: with the host's timers and without them (then the request must
// come with the host's calls).
TEST(Sequence, ALatencyChangeReachesTheHandlerOnceWithAndWithoutTimers) {
    // Delay=0.5 is half of 16 samples, hence the change from 0 to 8 in the messages.
    for (const bool timers : {true, false}) {
        std::vector<std::string> args{"sequence", ORVEL_HOST_TEST_BUNDLE, "--seconds", "0.1", "--latency-param",
                                      "Delay=0.5"};
        if (!timers) {
            args.push_back("--no-run-loop");
        }
        const HostRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        // The second text stops before it names the call, because with timers the place where the
        // request arrives can vary. For setParamNormalized the place is fixed: the effect flushes
        // its request before that call returns.
        std::vector<std::string> expected{
            "latency change through setParamNormalized: 0 -> 8 samples; one restart (0x8 (latency changed)) reached "
            "the handler at the end of IEditController::setParamNormalized",
            "latency change through automation in process: 0 -> 8 samples; one restart (0x8 (latency changed)) "
            "reached the handler ",
            "sequence: passed"};
        // Without a timer the change made during process stays pending until the host's next call
        // that flushes it, which here is setActive(false). The place can then be checked too.
        if (!timers) {
            expected.push_back("host: no run loop and no timers on the UI thread");
            expected.push_back(
                "latency change through automation in process: 0 -> 8 samples; one restart (0x8 (latency changed)) "
                "reached the handler at the end of IComponent::setActive(false)");
        }
        for (const std::string& text : expected) {
            EXPECT_NE(r.out.find(text), std::string::npos) << "timers " << timers << ", missing: " << text << "\n"
                                                           << r.out;
        }
    }
}

TEST(Sequence, ALatencyChangeWithoutARestartRequestFails) {
    // With this fault the effect changes its delay but records no request, so the host compares 0
    // with 8 samples and counts no restart.
    const Fault fault("latency-silent");
    const HostRun r = run({"sequence", ORVEL_HOST_TEST_BUNDLE, "--seconds", "0.05", "--latency-param", "Delay=0.5"});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.starts_with("orvel-host: error: the plug-in's latency changed from 0 to 8 samples through "
                                  "setParamNormalized, but 0 restart request(s) reached the handler by the end of "
                                  "IComponent::setActive(false)"))
        << r.err;
}

TEST(Render, ProcessesAGeneratedSignalWithParametersAndLatency) {
    struct Case {
        const char* precision;
        bool compensate;
    };
    // Both sample sizes without compensation, then 32-bit with it. The effect and its settings
    // stay the same, so the expected output differs only in the shift.
    for (const Case& c : {Case{"32", false}, Case{"64", false}, Case{"32", true}}) {
        // Each case gets its own file, such as out-32.wav and out-32-c.wav.
        const std::string out = temp_path(std::string("out-") + c.precision + (c.compensate ? "-c" : "") + ".wav");
        // "Dly" is the short title of the parameter Delay, so this also covers the lookup by short
        // title. The text "8" is parsed by the plug-in to 8 / 16 = 0.5, while Gain=0.25 is already
        // normalised and means a factor of 2 * 0.25 = 0.5.
        std::vector<std::string> args{"process", ORVEL_HOST_TEST_BUNDLE, "--signal", "sine", "--seconds", "0.2",
                                      "--frequency", "440", "--block", "100", "--precision", c.precision,
                                      "--param", "Gain=0.25", "--param-text", "Dly=8", "--output", out};
        if (c.compensate) {
            args.push_back("--compensate-latency");
        }
        const HostRun r = run(args);
        ASSERT_EQ(r.status, 0) << r.err << r.out;
        EXPECT_NE(r.out.find("parameter 0 \"Gain\" set to 0.500 (0.25)"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("parameter 1 \"Delay\" set to 8.000 (0.5)"), std::string::npos) << r.out;
        // 8 samples at 48 kHz are 0.17 ms. The effect reports its delay as both latency and tail.
        EXPECT_NE(r.out.find("latency: 8 samples (0.17 ms); tail: 8 samples"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("meter: input 0 peak -12.0 dBFS"), std::string::npos) << r.out;
        // A factor of 0.5 lowers the peak by 6.0 dB, from -12.0 to -18.0 dBFS.
        EXPECT_NE(r.out.find("meter: output 1 peak -18.0 dBFS"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("         0 Gain                         0.500 x"), std::string::npos) << r.out;

        // Builds the reference signal with the generator the command uses. Fields not set here
        // keep their defaults, so these have to agree with the command's own defaults, or the
        // comparison below fails.
        orvel::host::SignalSettings settings;
        settings.seconds = 0.2;
        settings.frequency = 440.0;
        const orvel::host::Audio in = orvel::host::generate_signal(settings);
        const orvel::host::Audio result = orvel::host::read_audio_file(out);
        ASSERT_EQ(result.channel_count(), 2u);
        // The length equals the input's also with compensation. The host must then still deliver
        // the last 8 frames, which the delay would otherwise push past the end.
        ASSERT_EQ(result.frames(), in.frames());
        // Without compensation the output starts with 8 zeros, because the effect clears its delay
        // lines on activation. With it, frame 0 of the output matches frame 0 of the input.
        const std::size_t shift = c.compensate ? 0 : 8;
        for (std::size_t ch = 0; ch < 2; ++ch) {
            for (std::size_t i = 0; i < shift; ++i) {
                EXPECT_EQ(result.channels[ch][i], 0.0f);
            }
            for (std::size_t i = shift; i < in.frames(); ++i) {
                // Exact equality is possible because a factor of 0.5 leaves the digits of a binary
                // float unchanged, on the 32-bit and the 64-bit path alike. ASSERT stops at the
                // first wrong frame instead of reporting thousands.
                ASSERT_EQ(result.channels[ch][i], 0.5f * in.channels[ch][i - shift])
                    << c.precision << " channel " << ch << " frame " << i;
            }
        }
        // Reached only when the assertions above hold, so a failed case leaves its file in the
        // temporary directory.
        std::filesystem::remove(out);
    }
}

TEST(Render, ReadsAnInputFileAndRefusesUnknownParameters) {
    orvel::host::SignalSettings settings;
    settings.channels = 1;
    settings.seconds = 0.1;
    settings.kind = orvel::host::SignalKind::noise;
    const orvel::host::Audio mono = orvel::host::generate_signal(settings);
    const std::string in = temp_path("in.wav");
    const std::string out = temp_path("out.wav");
    orvel::host::write_wav_file(in, mono);

    // The name is given in lower case although the title is "Gain", so the lookup must ignore
    // case. The value 1 means a factor of 2, and Delay stays at its default of 0, so the output is
    // not shifted.
    HostRun r = run({"process", ORVEL_HOST_TEST_BUNDLE, "--input", in, "--output", out, "--param", "gain=1"});
    ASSERT_EQ(r.status, 0) << r.err << r.out;
    // A mono input file makes the host ask for a mono main bus with an empty side-chain, a pair
    // that the effect accepts.
    EXPECT_NE(r.out.find("arrangement \"mono to mono, side-chain empty\": accepted"), std::string::npos) << r.out;
    const orvel::host::Audio result = orvel::host::read_audio_file(out);
    ASSERT_EQ(result.channel_count(), 1u);
    for (std::size_t i = 0; i < mono.frames(); ++i) {
        // The exact comparison also needs both WAV files to keep float samples unchanged.
        ASSERT_EQ(result.channels[0][i], 2.0f * mono.channels[0][i]) << i;
    }

    struct Case {
        std::vector<std::string> extra;
        std::string message;
    };
    // These lines are well formed, so the parser accepts them, and they fail only against the
    // loaded plug-in. That is why the status below is 1 and not 2. "9" consists of digits and is
    // looked up as an id; "loud" is refused by the plug-in's own text parser.
    const std::vector<Case> cases{
        {{"--param", "Volume=0.5"},
         "the plug-in has no parameter named 'Volume' (see the parameter list of 'info')"},
        {{"--param", "9=0.5"}, "the plug-in has no parameter with the id 9"},
        {{"--param", "Notes=0.5"}, "parameter 2 \"Notes\" is read-only"},
        {{"--param-text", "Gain=loud"}, "parameter 0 \"Gain\" does not take the text 'loud'"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args{"process", ORVEL_HOST_TEST_BUNDLE, "--input", in};
        args.insert(args.end(), c.extra.begin(), c.extra.end());
        r = run(args);
        EXPECT_EQ(r.status, 1);
        // Compares the whole error text with its line end, so a second message would fail the test
        // too.
        EXPECT_EQ(r.err, "orvel-host: error: " + c.message + "\n");
    }
    std::filesystem::remove(in);
    std::filesystem::remove(out);
}

TEST(Info, DescribesTheTestBundle) {
    const HostRun r = run({"info", ORVEL_HOST_TEST_BUNDLE});
    ASSERT_EQ(r.status, 0) << r.err;
    // The arrangement the effect starts with: stereo on the main buses and on the side-chain, 16
    // channels on the event input and no event output.
    EXPECT_NE(r.out.find("buses: audio in [0 \"Input\" main 2 ch] [1 \"Sidechain\" aux 2 ch]; audio out "
                         "[0 \"Output\" main 2 ch]; event in [0 \"MIDI In\" main 16 ch]; event out none"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find("         1 Delay                        0.000 samples"), std::string::npos) << r.out;
}

// A factory that also answers for the index at its count: the sequence, which
// checks a plug-in, fails; info and process warn and use the classes counted.
TEST(Factory, AClassPastTheCountFailsTheSequenceOnlyAndWarnsElsewhere) {
    // Stays set for the three runs below, because the factory reads the variable again whenever it
    // is asked for index 1.
    const Fault fault("class-past-count");
    const std::string warning =
        "warning: IPluginFactory::getClassInfo(1) answered kResultOk past the last class; using the 1 class counted";

    const HostRun sequence = run({"sequence", ORVEL_HOST_TEST_BUNDLE, "--seconds", "0.05"});
    EXPECT_EQ(sequence.status, 1);
    EXPECT_EQ(sequence.err,
              "orvel-host: error: IPluginFactory::getClassInfo(1) answered kResultOk past the last class\n");

    const HostRun info = run({"info", ORVEL_HOST_TEST_BUNDLE});
    EXPECT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(warning), std::string::npos) << info.out;
    // The two newer class descriptions go through the same index check in the factory, so the info
    // command has to warn about each of them as well.
    EXPECT_NE(info.out.find("getClassInfo2(1) answered kResultOk past the last class"), std::string::npos);
    EXPECT_NE(info.out.find("getClassInfoUnicode(1) answered kResultOk past the last class"), std::string::npos);

    const std::string out = temp_path("out.wav");
    const HostRun process = run({"process", ORVEL_HOST_TEST_BUNDLE, "--signal", "sine", "--seconds", "0.1",
                                 "--output", out});
    EXPECT_EQ(process.status, 0) << process.err;
    EXPECT_NE(process.out.find(warning), std::string::npos) << process.out;
    // The warning must not stop the work: the file has to be written.
    EXPECT_TRUE(std::filesystem::exists(out));
    std::filesystem::remove(out);
}

}  // namespace

namespace {

// The first text already ends in its unit and must not get a second one; the second lacks it. With
// an empty unit no space may be added.
TEST(Texts, UnitsFollowAValueTextOnce) {
    EXPECT_EQ(orvel::host::with_units("-30.0 dB", "dB"), "-30.0 dB");
    EXPECT_EQ(orvel::host::with_units("0.500", "x"), "0.500 x");
    EXPECT_EQ(orvel::host::with_units("Hard", ""), "Hard");
}

}  // namespace
