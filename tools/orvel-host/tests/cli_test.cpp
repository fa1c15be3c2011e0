/*
 * Checks the host's command line at two levels. The first tests hand argument lists to
 * parse_command_line and read the options back from the variant in Command::what, one alternative
 * per kind of command. A table of bad lines then pins the full text of the UsageError that each
 * must throw. The last test goes through run_cli, which turns the outcome into an exit status and
 * text on the two streams it is given. No plug-in is loaded: the bundle names are plain strings or
 * paths that do not exist.
 */
#include "tools/orvel-host/cli.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

namespace abi = orvel::vst3::abi;
using orvel::host::Command;
using orvel::host::parse_command_line;
using orvel::host::RenderOptions;
using orvel::host::SequenceOptions;
using orvel::host::UsageError;

TEST(CommandLine, ReadsTheSequenceCommand) {
    // Values come in both spellings, joined as in --block=256 and as a separate argument as in
    // --sample-rate 44100, and both must end up in the same fields.
    const Command c = parse_command_line({"sequence", "B.vst3", "--block=256", "--sample-rate", "44100",
                                          "--seconds", "0.25", "-v"});
    // std::get throws when the variant holds another alternative, so a line parsed as the wrong
    // command ends the test here.
    const auto& s = std::get<SequenceOptions>(c.what);
    EXPECT_EQ(s.bundle, "B.vst3");
    EXPECT_EQ(s.max_block, 256);
    EXPECT_EQ(s.sample_rate, 44100.0);
    EXPECT_EQ(s.seconds, 0.25);
    EXPECT_TRUE(c.verbose);
}

TEST(CommandLine, ReadsTheProcessCommand) {
    // The bundle stands between options. The parser has to know that --signal takes a value, or
    // "burst" would be taken for the bundle.
    const Command c = parse_command_line(
        {"process", "--signal", "burst", "B.vst3", "--frequency", "440", "--level=-6.5", "--channels", "1",
         "--output", "out.wav", "--precision", "64", "--offline", "--compensate-latency", "--param", "Gain=0.25",
         "--param-text", "Threshold=-20 dB", "--param", "7=1"});
    const auto& r = std::get<RenderOptions>(c.what);
    EXPECT_EQ(r.bundle, "B.vst3");
    EXPECT_EQ(r.signal.kind, orvel::host::SignalKind::burst);
    EXPECT_EQ(r.signal.frequency, 440.0);
    EXPECT_EQ(r.signal.level_db, -6.5);
    EXPECT_EQ(r.signal.channels, 1);
    EXPECT_EQ(r.output, "out.wav");
    EXPECT_EQ(r.sample_size, abi::kSample64);
    EXPECT_TRUE(r.offline);
    EXPECT_TRUE(r.compensate_latency);
    // An assertion that returns, because the lines below index the vector. The two spellings share
    // one list in the order given, so --param-text lands between the two --param entries.
    ASSERT_EQ(r.params.size(), 3u);
    EXPECT_EQ(r.params[0].name, "Gain");
    EXPECT_FALSE(r.params[0].is_text);
    EXPECT_EQ(r.params[0].value, 0.25);
    EXPECT_EQ(r.params[1].name, "Threshold");
    EXPECT_TRUE(r.params[1].is_text);
    // The text after the equals sign is kept as typed, with its sign, space and unit. Turning it
    // into a value is left to the plug-in.
    EXPECT_EQ(r.params[1].text, "-20 dB");
    // A number before the equals sign is still stored as a name here. Whether it means a parameter
    // id is settled later, against a loaded plug-in.
    EXPECT_EQ(r.params[2].name, "7");
    EXPECT_EQ(r.params[2].value, 1.0);
    EXPECT_FALSE(r.input.has_value());
}

TEST(CommandLine, ReadsTheViewCommand) {
    const Command c = parse_command_line({"view", "B.vst3", "--drag", "10,20:10,60", "--click", "5,6",
                                          "--host-resize", "2000,2000", "--host-resize=800,400"});
    const auto& v = std::get<orvel::host::ViewOptions>(c.what);
    EXPECT_EQ(v.bundle, "B.vst3");
    // Two entries from one --drag and one --click: a click is stored as a drag, so "5,6" gives an
    // entry whose start has x 5 and whose end has y 6.
    ASSERT_EQ(v.drags.size(), 2u);
    EXPECT_EQ(v.drags[0].to.y, 60);
    EXPECT_EQ(v.drags[1].from.x, 5);
    EXPECT_EQ(v.drags[1].to.y, 6);
    ASSERT_EQ(v.host_resizes.size(), 2u);  // in order
    EXPECT_EQ(v.host_resizes[0].width, 2000);
    EXPECT_EQ(v.host_resizes[0].height, 2000);
    EXPECT_EQ(v.host_resizes[1].width, 800);
    EXPECT_EQ(v.host_resizes[1].height, 400);
}

TEST(CommandLine, ReadsTheTeardownCommand) {
    const Command c = parse_command_line({"teardown", "--variant", "no-exit-dll", "B.vst3", "--repeat=20"});
    const auto& t = std::get<orvel::host::TeardownOptions>(c.what);
    EXPECT_EQ(t.bundle, "B.vst3");
    EXPECT_EQ(t.variant, orvel::host::TeardownVariant::no_exit_dll);
    EXPECT_EQ(t.repeat, 20);
    // Without options the teardown runs once in the normal variant.
    const Command plain = parse_command_line({"teardown", "B.vst3"});
    const auto& d = std::get<orvel::host::TeardownOptions>(plain.what);
    EXPECT_EQ(d.variant, orvel::host::TeardownVariant::normal);
    EXPECT_EQ(d.repeat, 1);
}

TEST(CommandLine, RefusesWhatItDoesNotUnderstand) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    // Each row holds one mistake, and the message is compared in full, so a change of wording in
    // the parser, or a new entry in a list of choices, has to be repeated here.
    const std::vector<Case> cases{
        {{}, "no command given"},
        {{"play", "B.vst3"}, "unknown command 'play'"},
        {{"sequence"}, "'sequence' needs a bundle"},
        {{"sequence", "A.vst3", "B.vst3"}, "more than one bundle given ('A.vst3' and 'B.vst3')"},
        {{"sequence", "B.vst3", "--output", "x.wav"}, "unknown option '--output' for 'sequence'"},
        {{"process", "B.vst3", "--block"}, "--block needs a value"},
        {{"process", "B.vst3", "--block", "12x"}, "--block takes a whole number, not '12x'"},
        {{"process", "B.vst3", "--level", "loud"}, "--level takes a number, not 'loud'"},
        {{"process", "B.vst3", "--signal", "square"}, "unknown signal 'square' (sine, burst, noise, impulse, silence)"},
        {{"process", "B.vst3", "--precision", "16"}, "--precision takes 32 or 64, not '16'"},
        {{"process", "B.vst3", "--channels", "3"}, "--channels takes 1 or 2"},
        {{"process", "B.vst3", "--param", "Gain"}, "--param takes ID-OR-NAME=VALUE, not 'Gain'"},
        {{"process", "B.vst3", "--param", "=0.5"}, "--param takes ID-OR-NAME=VALUE, not '=0.5'"},
        {{"process", "B.vst3", "--param", "Gain=2"},
         "--param takes a normalised value from 0 to 1, not 2 (--param-text takes the plug-in's own units, where "
         "the plug-in parses typed values)"},
        {{"process", "B.vst3", "--offline=yes"}, "--offline takes no value"},
        {{"process", "B.vst3", "--input", "a.wav", "--signal", "noise"}, "--input and --signal exclude each other"},
        {{"view", "B.vst3", "--host-resize", "800"}, "--host-resize takes X,Y, not '800'"},
        {{"view", "B.vst3", "--host-resize", "0,400"}, "--host-resize takes a width and a height above 0"},
        {{"screenshot", "B.vst3", "--output", "a.png", "--host-resize", "800,400"},
         "unknown option '--host-resize' for 'screenshot'"},
        {{"teardown"}, "'teardown' needs a bundle"},
        {{"teardown", "B.vst3", "--variant", "abrupt"},
         "unknown variant 'abrupt' (normal, no-removed, instance-first, frame-in-flight, no-exit-dll)"},
        {{"teardown", "B.vst3", "--repeat", "0"}, "--repeat takes at least 1"},
        {{"teardown", "B.vst3", "--frames", "3"}, "unknown option '--frames' for 'teardown'"},
    };
    for (const Case& c : cases) {
        try {
            parse_command_line(c.args);
            // Records the failure without leaving the loop, so the remaining rows still run. An
            // exception of another type is not caught here and ends the test.
            ADD_FAILURE() << c.message << ": accepted";
        } catch (const UsageError& e) {
            EXPECT_EQ(std::string(e.what()), c.message);
        }
    }
}

TEST(CommandLine, ExitStatusAndMessages) {
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err_start;
    };
    // Status 0 is for help, 2 for a line that cannot be parsed and 1 for a valid line whose work
    // fails, here because the bundle does not exist.
    const std::vector<Case> cases{
        {{"--help"}, 0, ""},
        {{"process", "B.vst3", "--bogus"}, 2, "orvel-host: unknown option '--bogus' for 'process' (see orvel-host --help)"},
        {{"sequence", "/no/such/dir/Nothing.vst3"}, 1,
         "orvel-host: error: no VST3 bundle or module at '/no/such/dir/Nothing.vst3'"},
        {{"info", "/no/such/dir/Nothing.vst3"}, 1, "orvel-host: error: no VST3 bundle or module at"},
    };
    for (const Case& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(orvel::host::run_cli(c.args, out, err), c.status) << err.str();
        // Compares the beginning only. The empty text of the --help row therefore matches whatever
        // was written to the error stream.
        EXPECT_TRUE(err.str().starts_with(c.err_start)) << err.str();
        if (c.status == 0) {
            EXPECT_NE(out.str().find("Usage:"), std::string::npos);
        }
    }
}

}  // namespace
