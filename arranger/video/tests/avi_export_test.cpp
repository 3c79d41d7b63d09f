/*
 * Exports short arrangements to AVI and checks the files from outside with ffprobe, ffmpeg, sox
 * and numpy. Song builds the arrangement and its source clip, RenderArrangementToAvi or
 * BounceArrangement writes the file, and Probe, SoundOf, ToneLevels and Packets read it back
 * through Shell. The player, split size, settings, compressor chooser and monitor are set through
 * free functions and outlive a test, so the fixture or the test itself has to put them back. At
 * 44100 Hz and 25 pictures a second one picture lasts 1764 samples, the number behind the expected
 * frame and sample counts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "arranger/audio/import/video_export.h"
#include "arranger/audio/mixer/mix_to_file.h"
#include "arranger/audio/tests/playback_fixture.h"
#include "arranger/video/avi_export.h"
#include "arranger/video/avi_video.h"
#include "arranger/video/video_context.h"
#include "arranger/video/video_preview.h"

namespace fs = std::filesystem;

namespace {

constexpr int32_t kRate = 44100;

// Returns what the command prints on standard output, without the line ends at its tail. The exit
// status is dropped and a failed popen gives an empty string, so a broken command shows up as a
// wrong value in the caller's comparison.
std::string Shell(const std::string& command) {
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        char buffer[256];
        while (std::fgets(buffer, sizeof buffer, p) != nullptr)
            out += buffer;
        pclose(p);
    }
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r'))
        out.pop_back();
    return out;
}

// With -count_frames ffprobe decodes the stream to fill in nb_read_frames, so the count comes from
// real pictures and not from the header. The csv output with p=0 leaves bare values joined by
// commas. The quotes keep spaces in the path, but a single quote in it would end the argument.
std::string Probe(const fs::path& file, const char* stream, const char* entries) {
    return Shell("ffprobe -v error -count_frames -select_streams " + std::string(stream) +
                 " -show_entries " + entries + " -of csv=p=0 '" + file.string() + "'");
}

// The file's sound as a wave file beside it, for sox.
fs::path SoundOf(const fs::path& file) {
    // The wave file takes the stem of the AVI, so clip2.AVI and clip2_2.AVI get separate ones,
    // while two files that differ only in extension would share one and overwrite it.
    fs::path wav = file;
    wav.replace_extension(".wav");
    const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -i '" + file.string() +
                            "' -vn -c:a pcm_s16le '" + wav.string() + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
    return wav;
}

// Gives each test a fresh video context and export settings on top of the playback fixture. Tests
// call Song first, then change settings or tracks, then render into the fixture's folder.
class AviExport : public PlaybackTest {
protected:
    // The peak of 12000 is about 0.37 of full scale, which leaves headroom when several sounds are
    // mixed. Sample f has the phase 2 pi x hz x f / kRate, so 440 Hz repeats about every 100
    // samples.
    ProjektInfo* Tone(const char* name, double hz, int32_t length) {
        return Source(name, length, 1, [hz](int32_t f, int32_t) {
            return static_cast<int16_t>(12000.0 * std::sin(2.0 * M_PI * hz * f / kRate));
        });
    }

    void SetUp() override {
        PlaybackTest::SetUp();
        std::snprintf(VipDirectory, sizeof VipDirectory, "%s", folder.c_str());
        ResetVideoContext();
        InstallVideoObjects();
        // A finished export starts the player. The Unix command true begins and ends at once, so
        // no window opens and no message box disturbs the tests that count them.
        SetAviPlayer("true");
        // Settings and compressor choice are reached by reference and keep their values between
        // tests; without these two lines the 160 x 120 size or the external command of one test
        // would reach the next.
        GetAviExportSettings() = AviExportSettings{};
        GetAviCompressorChoice() = AviCompressorChoice{};
    }
    void TearDown() override {
        // Undoes what the tests and SetUp left in shared state before the base fixture goes; a
        // split size that stayed behind would cut later exports into parts.
        SetAviSplitSize(0);
        SetAviPlayer("");
        InstallVideoExport(nullptr);
        PlaybackTest::TearDown();
    }

    // A 440 Hz tone on track 0, a test picture on track 1 (by default a raw
    // 160 x 120 one) and room for another tone on track 2.
    ProjektInfo* Song(int32_t length, const std::string& codec = "-c:v rawvideo -pix_fmt bgr24",
                      const std::string& size = "160x120") {
        ProjektInfo* song = Arrangement(2, 3, length);
        Place(song, 0, Tone("tone", 440.0, length), 0, 0, length);
        // The clip runs 2 seconds, 50 pictures or 88200 samples, so a length up to 88200 is
        // covered by real pictures. Its codec and size decide whether an export can copy packets
        // or has to compress them.
        const fs::path clip = folder / "clip.avi";
        const std::string cmd = "ffmpeg -nostdin -loglevel fatal -y -f lavfi -i "
                                "testsrc=size=" +
                                size +
                                ":rate=25:duration=2 -f lavfi -i "
                                "sine=frequency=440:duration=2 " +
                                codec + " -c:a pcm_s16le '" + clip.string() + "'";
        // This function returns a value, so the ASSERT macros, which leave with a plain return,
        // can't be used here; a failure is noted and the code goes on.
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        ProjektInfo* video = CreateVideoProject(clip.c_str(), song);
        EXPECT_NE(video, nullptr);
        // The picture's entry is built by hand, at source position 0 and as long as the song, so
        // picture n of the export is picture n of the clip.
        PlayListEntry* e = CreatePlayListEntry(__FILE__, __LINE__);
        e->ple_Projekt = video;
        e->ple_Sample = FirstTrack(video);
        e->ple_Start = 0;
        e->ple_End = length;
        e->ple_SourceEnd = length;
        SampleInfo* t = TrackAt(song, 1);
        // The list and its count have to change together, as nothing here derives one from the
        // other.
        AddTail(&t->si_Entries, &e->ple_Node);
        ++t->si_EntryCount;
        PlayWholeOnce(song);
        return song;
    }
};

// One second of song gives 44100 / 1764 = 25 pictures. The raw 160 x 120 clip comes out as 320 x
// 240 MJPG, the result of default settings.
TEST_F(AviExport, BounceWritesOnePictureAndItsSoundPerFrame) {
    ProjektInfo* song = Song(kRate);
    ASSERT_NE(CurrentVideoExport().FindVideoEntry(song), nullptr);
    const fs::path out = folder / "song.avi";
    ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate, 0), 1);
    EXPECT_EQ(Probe(out, "v:0", "stream=codec_tag_string,width,height,r_frame_rate,nb_read_frames"),
              "MJPG,320,240,25/1,25");
    EXPECT_EQ(Probe(out, "a:0", "stream=sample_rate,channels"), "44100,2");
    const fs::path wav = SoundOf(out);
    // soxi -s counts samples per channel, so stereo sound of one second still gives 44100.
    EXPECT_EQ(Shell("soxi -s '" + wav.string() + "'"), std::to_string(kRate));
    // sox writes its statistics to standard error, hence the redirection, and the third word of
    // the "Rough frequency" line is the estimate. An empty answer becomes 0, so the comparison
    // fails instead of std::stod throwing.
    const std::string freq =
        Shell("sox '" + wav.string() + "' -n remix 1 stat 2>&1 | awk '/Rough/ {print $3}'");
    EXPECT_NEAR(std::stod(freq.empty() ? "0" : freq), 440, 10);

    // Frame 10 against the compositor's picture at its position.
    const fs::path frame = folder / "f10.rgb";
    // A comma separates filters in an ffmpeg graph, so the one inside eq() needs the backslash.
    // The output is bare BGR bytes with the top row first.
    ASSERT_EQ(std::system(("ffmpeg -nostdin -loglevel fatal -y -i '" + out.string() +
                           "' -vf 'select=eq(n\\,10)' -frames:v 1 -f rawvideo -pix_fmt bgr24 '" +
                           frame.string() + "'")
                              .c_str()),
              0);
    std::ifstream in(frame, std::ios::binary);
    std::vector<uint8_t> decoded((std::istreambuf_iterator<char>(in)), {});
    ASSERT_EQ(decoded.size(), 320u * 240 * 3);
    VideoPreviewSurface surface;
    surface.Resize(320, 240);
    SetVideoPreviewSurface(&surface);
    // Picture 10 starts at sample 10 x 1764 = 17640. The surface is a local, so it's taken out of
    // the shared pointer again before any check can leave the function.
    const uint8_t* composite = DrawVideoPreview(song, 10 * 1764);
    SetVideoPreviewSurface(nullptr);
    ASSERT_NE(composite, nullptr);
    // The composite has a 40-byte header and stores its rows from the bottom up, so decoded row 0
    // is compared with composite row 239. A row is 320 x 3 = 960 bytes in both.
    double sum = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320 * 3; ++x)
            sum += std::abs(int(decoded[std::size_t(y) * 960 + x]) -
                            int(composite[40 + std::size_t(239 - y) * 960 + x]));
    // MJPG loses detail, so the mean difference per byte is tested and not equality. A flipped or
    // shifted picture would be far above 6 on this pattern.
    EXPECT_LT(sum / decoded.size(), 6.0) << "within the codec's error";
    EXPECT_EQ(CurrentVideoPreviewSurface(), nullptr) << "the export's own surface is gone";
}

// With a monitor the export draws in it: opened, resized to the export size
// for the frames and back to the size before.
TEST_F(AviExport, DrawsInTheMonitorResizedToTheExportSize) {
    // Statics can be used in lambdas without a capture, and they outlive the test body while the
    // monitor callbacks are still installed. They're cleared by hand because a repeated run finds
    // them as the last one left them.
    static std::vector<std::string> calls;
    static VideoPreviewSurface monitor;
    calls.clear();
    monitor = VideoPreviewSurface{};
    static int drawn = 0;
    drawn = 0;
    SetAviExportMonitor({[] {
                             calls.push_back("open");
                             monitor.Resize(320, 240);
                             // Counts a draw only while the monitor is 160 wide, so pictures shown
                             // before the resize or after the return to 320 don't add to the
                             // total.
                             monitor.draw = [](const uint8_t*) {
                                 drawn += monitor.width == 160 ? 1 : 0;
                             };
                             SetVideoPreviewSurface(&monitor);
                         },
                         [](int32_t w, int32_t h) {
                             calls.push_back(std::to_string(w) + "x" + std::to_string(h));
                             monitor.Resize(w, h);
                         }});
    AviExportSettings& settings = GetAviExportSettings();
    // The export size differs from the saved preview size on purpose: the recorded calls can then
    // tell the resize for the export from the one that restores the monitor.
    settings.width = 160;
    settings.height = 120;
    settings.savedPreviewWidth = 320;
    settings.savedPreviewHeight = 240;
    ProjektInfo* song = Song(kRate);
    const fs::path out = folder / "song.avi";
    ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate, 0), 1);
    SetAviExportMonitor({});
    EXPECT_EQ(Probe(out, "v:0", "stream=width,height,nb_read_frames"), "160,120,25");
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), "open");
    // Exactly one resize to the export size is allowed, so the monitor isn't resized again for
    // each of the 25 pictures. The order is pinned by open as the first call and 320x240 as the
    // last.
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "160x120"), 1);
    EXPECT_EQ(calls.back(), "320x240");
    EXPECT_GE(drawn, 25) << "every frame shown in the monitor at the export size";
    EXPECT_EQ(CurrentVideoPreviewSurface(), &monitor) << "the monitor stays";
    // The export leaves the monitor installed, so the test removes it here to keep later tests
    // from drawing in it.
    SetVideoPreviewSurface(nullptr);
}

// The amplitudes of 440 Hz and 660 Hz in a channel of a file's sound, in
// full scale, from its spectrum.
std::pair<double, double> ToneLevels(const fs::path& wav, int channel) {
    // Scales the spectrum by 2 / length, so a sine that falls on a bin reads as its amplitude. One
    // second at 44100 Hz puts the bins 1 Hz apart, with 440 and 660 exactly on them; other lengths
    // would spread a tone over neighbouring bins and read low.
    const std::string levels = Shell(
        "/usr/bin/python3 -c \"import numpy as n,wave;w=wave.open('" + wav.string() +
        "');a=n.frombuffer(w.readframes(w.getnframes()),'<i2').reshape(-1,w.getnchannels())[:," +
        std::to_string(channel) +
        "]/32768.0;s=n.abs(n.fft.rfft(a))*2/len(a);f=n.fft.rfftfreq(len(a),1/44100.0);"
        "print(' '.join('%.4f'%s[n.argmin(n.abs(f-h))] for h in (440,660)))\"");
    // If the script prints nothing, the pair stays at -1, which no amplitude can be, and the
    // failure shows the raw text.
    std::pair<double, double> r{-1, -1};
    EXPECT_EQ(std::sscanf(levels.c_str(), "%lf %lf", &r.first, &r.second), 2) << levels;
    return r;
}

// Puts one tone hard left and the other hard right, measures both in a stereo export, then expects
// each at half that level in the mono one. Measuring the stereo file first keeps pan and track
// gains out of the expected numbers.
TEST_F(AviExport, MonoExportMixesBothChannelsAtHalfLevel) {
    ProjektInfo* song = Song(kRate);
    TrackAt(song, 0)->si_Pan = -32768;
    Place(song, 2, Tone("high", 660.0, kRate), 0, 0, kRate);
    TrackAt(song, 2)->si_Pan = 32767;
    const fs::path stereo = folder / "stereo.avi";
    ASSERT_EQ(RenderArrangementToAvi(song, stereo.c_str(), 0, kRate, 0), 1);
    const fs::path stereoWav = SoundOf(stereo);
    const auto left = ToneLevels(stereoWav, 0);
    const auto right = ToneLevels(stereoWav, 1);
    ASSERT_GT(left.first, 0.05);
    ASSERT_LT(left.second, 0.001) << "660 Hz is on the right only";
    ASSERT_GT(right.second, 0.05);

    // The mono export is asked for with this option bit set and 1 as the last argument.
    // OptionFlags is shared, so the bit is cleared right after the render.
    OptionFlags |= 0x100000;
    const fs::path out = folder / "mono.avi";
    ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate, 1), 1);
    OptionFlags &= ~0x100000u;
    EXPECT_EQ(Probe(out, "a:0", "stream=sample_rate,channels"), "44100,1");
    EXPECT_EQ(Probe(out, "v:0", "stream=nb_read_frames"), "25");
    const auto mono = ToneLevels(SoundOf(out), 0);
    // A tone present in one channel only is halved by (left + right) / 2. The tolerance of 0.002
    // is about 65 steps of a 16-bit sample.
    EXPECT_NEAR(mono.first, left.first / 2, 0.002);
    EXPECT_NEAR(mono.second, right.second / 2, 0.002);
}

// Video packets of a file from a packet on: their flags and checksums.
std::vector<std::string> Packets(const fs::path& file) {
    const std::string flags = Shell("ffprobe -v error -select_streams v:0 -show_entries "
                                    "packet=flags -of csv=p=0 '" +
                                    file.string() + "'");
    // With -c copy the checksums cover the stored bytes and not decoded pictures, so two packets
    // match only if they were copied unchanged. The header lines start with # and are dropped, and
    // the last field is the checksum.
    const std::string sums = Shell("ffmpeg -nostdin -loglevel fatal -i '" + file.string() +
                                   "' -map 0:v -c copy -f framemd5 - | grep -v '^#' | awk -F, "
                                   "'{print $NF}'");
    std::vector<std::string> out;
    std::istringstream f(flags), m(sums);
    std::string a, b;
    // Pairs both lists line by line and stops at the shorter one, so a caller has to check the
    // count as well. Each result is the key flag, K or _, followed by the checksum.
    while (std::getline(f, a) && std::getline(m, b))
        out.push_back(a.substr(0, 1) + b);
    return out;
}

TEST_F(AviExport, UnchangedFramesAreCopiedAsStoredWithTheirKeyFlags) {
    // Size, rate and codec of the clip equal those of the export, so its packets can go over
    // without compression. A key frame every 10 pictures gives both kinds of flag to compare.
    ProjektInfo* song = Song(kRate, "-c:v ffv1 -g 10 -pix_fmt bgr0", "320x240");
    SetAviCompressorChooser([](AviCompressorChoice& choice, const uint8_t*) {
        choice.fourcc = "FFV1";
        return true;
    });
    const fs::path out = folder / "copied.avi";
    ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate, 0), 1);
    SetAviCompressorChooser({});
    EXPECT_EQ(Probe(out, "v:0", "stream=codec_name,width,height"), "ffv1,320,240");
    const std::vector<std::string> exported = Packets(out);
    const std::vector<std::string> source = Packets(folder / "clip.avi");
    ASSERT_EQ(exported.size(), 25u);
    ASSERT_GE(source.size(), 25u);
    EXPECT_EQ(exported[0].substr(0, 1), "K") << "the object's first frame, compressed";
    for (std::size_t i = 1; i < exported.size(); ++i)
        EXPECT_EQ(exported[i], source[i]) << "packet " << i;
    // Proves that the source holds key and other packets; if all were key frames, the loop above
    // would say nothing about keeping flags.
    EXPECT_EQ(source[10].substr(0, 1), "K");
    EXPECT_EQ(source[11].substr(0, 1), "_");
}

TEST_F(AviExport, ALargeExportGoesOnInNumberedFilesEachStartingWithAKeyFrame) {
    ProjektInfo* song = Song(kRate);
    // 20 x 1764 x 4 = 141120, small enough that one second of pictures and sound has to spread
    // over at least three files.
    SetAviSplitSize(20 * 1764 * 4);
    const fs::path out = folder / "clip2.AVI";
    ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate, 0), 1);
    int frames = 0;
    int64_t samples = 0;
    std::vector<std::string> names;
    // Stops at the first name that doesn't exist, so a gap in the numbering loses the later parts
    // from the totals and fails the checks below.
    for (const char* name : {"clip2.AVI", "clip2_2.AVI", "clip2_3.AVI", "clip2_4.AVI"}) {
        const fs::path part = folder / name;
        if (!fs::exists(part))
            break;
        names.push_back(name);
        frames += std::stoi(Probe(part, "v:0", "stream=nb_read_frames"));
        // The read interval %+#1 limits ffprobe to one packet, the first of the part. It must be a
        // key frame, as a part has to decode without the file before it.
        EXPECT_EQ(Shell("ffprobe -v error -select_streams v:0 -show_entries packet=flags -of "
                        "csv=p=0 -read_intervals %+#1 '" +
                        part.string() + "'")
                      .substr(0, 1),
                  "K")
            << name;
        samples += std::stoll(Shell("soxi -s '" + SoundOf(part).string() + "'"));
    }
    EXPECT_GE(names.size(), 3u);
    // This name would appear if the next number were added to the previous part's name instead of
    // replacing its number.
    EXPECT_FALSE(fs::exists(folder / "clip2_2_3.AVI"));
    EXPECT_EQ(frames, 25);
    // The integer division rounds down to whole pictures: 44100 / 1764 = 25, times 1764 is 44100
    // again.
    EXPECT_EQ(samples, kRate / 1764 * 1764) << "no sample lost or doubled between the parts";
}

TEST_F(AviExport, AnUncompressedChoiceIsRefusedAndACancelLeavesNoFile) {
    ProjektInfo* song = Song(kRate / 5);
    std::vector<std::string> offered;
    // The first call answers with the uncompressed code and the second with MJPG, so a render that
    // accepted the first would leave one entry in offered. The lambda holds a reference to this
    // local list and has to be replaced before the test ends.
    SetAviCompressorChooser([&](AviCompressorChoice& choice, const uint8_t* dib) {
        EXPECT_NE(dib, nullptr) << "the first picture as preview";
        offered.push_back(choice.fourcc);
        choice.fourcc = offered.size() == 1 ? "DIB " : "MJPG";
        return true;
    });
    const fs::path out = folder / "chosen.avi";
    ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate / 5, 0), 1);
    EXPECT_EQ(offered.size(), 2u) << "the choice comes again after the refusal";
    EXPECT_EQ(services.Texts("MessageBox").size(), 1u);
    EXPECT_EQ(Probe(out, "v:0", "stream=nb_read_frames"), "5");

    // A chooser that returns false means cancel: the render then gives -1, apart from the 1 of a
    // finished export.
    SetAviCompressorChooser([](AviCompressorChoice&, const uint8_t*) { return false; });
    const fs::path cancelled = folder / "cancelled.avi";
    EXPECT_EQ(RenderArrangementToAvi(song, cancelled.c_str(), 0, kRate / 5, 0), -1);
    EXPECT_FALSE(fs::exists(cancelled));
    SetAviCompressorChooser({});
}

TEST_F(AviExport, TheBounceWithoutAMarkedRangeExportsTheWholeArrangement) {
    ProjektInfo* song = Song(kRate / 5);
    // Start equal to end is an empty range, so the bounce falls back to the whole arrangement.
    song->pi_MarkedRange.mr_Start = song->pi_MarkedRange.mr_End = 0;
    const fs::path out = folder / "WHOLE.AVI";
    // The answers are queued beforehand, as the bounce asks its questions while it runs. The name
    // is given as WHOLE.AVI, but the file is looked for with a lower-case extension.
    services.AnswerNext(1);
    services.AcceptFileDialog(out.string());
    ASSERT_EQ(BounceArrangement(song, 0, 0), 1);
    EXPECT_EQ(Probe(folder / "WHOLE.avi", "v:0", "stream=nb_read_frames"),
              std::to_string(song->pi_Size / 1764));
}

TEST_F(AviExport, AProgramThatCannotStartIsNamedInAMessage) {
    ProjektInfo* song = Song(kRate / 5);
    struct Case {
        const char* name;
        bool external;
    };
    for (const Case& c : {Case{"the player", false}, Case{"the external program", true}}) {
        SCOPED_TRACE(c.name);
        // Empties the recorded messages, so the count of one holds for each case by itself.
        services.Clear();
        GetAviExportSettings().externalOn = c.external ? 1 : 0;
        GetAviExportSettings().externalCommand = c.external ? "no-such-encoder-here /$" : "";
        // The player is broken in both cases. With the external program on, the single message
        // names that program, so the player isn't tried as well.
        SetAviPlayer("no-such-player-here");
        const fs::path out = folder / "started.avi";
        ASSERT_EQ(RenderArrangementToAvi(song, out.c_str(), 0, kRate / 5, 0), 1);
        const std::vector<std::string> boxes = services.Texts("MessageBox");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].find(c.external ? "no-such-encoder-here" : "no-such-player-here"),
                  std::string::npos)
            << boxes[0];
        EXPECT_TRUE(fs::exists(out)) << "the file stays";
    }
}

// These functions need no arrangement or files, so the test does without the fixture. Rates are
// stored in hundredths: 12.5 pictures a second become 1250.
TEST(AviExportNames, RatesPartsAndCommands) {
    EXPECT_EQ(AviStreamRate(29.97), 2997u);
    EXPECT_EQ(AviStreamRate(25.0), 2500u);
    EXPECT_EQ(AviStreamRate(12.5), 1250u);

    // A number at the end is replaced only if it is the one just before the new part: clip_2 with
    // 3 gives clip_3. In take_2 with 2 the _2 belongs to the chosen name, since part 1 has no
    // number, so the result is take_2_2.
    EXPECT_EQ(AviPartName("/x/clip.AVI", 2), "/x/clip_2.AVI");
    EXPECT_EQ(AviPartName("/x/clip_2.AVI", 3), "/x/clip_3.AVI");
    EXPECT_EQ(AviPartName("/x/clip_10.AVI", 11), "/x/clip_11.AVI");
    EXPECT_EQ(AviPartName("/x/take_2.AVI", 2), "/x/take_2_2.AVI");

    using V = std::vector<std::string>;
    // Both /$ and \$ stand for the file, also inside a longer word, and a command without either
    // gets the file as its last argument. Quotes keep words together. The $(rm row shows that no
    // shell reads the command: its pieces stay plain words.
    const struct {
        const char* command;
        V args;
    } cases[] = {
        {"enc /$ -q", {"enc", "/x/a.avi", "-q"}},
        {"enc", {"enc", "/x/a.avi"}},
        {"enc \\$ -o \\$.mpg", {"enc", "/x/a.avi", "-o", "/x/a.avi.mpg"}},
        {"\"my enc\" -i /$", {"my enc", "-i", "/x/a.avi"}},
        {"enc $(rm -rf ~);", {"enc", "$(rm", "-rf", "~);", "/x/a.avi"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ExternalProgramArguments(c.command, "/x/a.avi"), c.args) << c.command;

    // Four stereo pairs are averaged in place into the first four values: (1 - 1) / 2 = 0 and (2 +
    // 4) / 2 = 3. The last two pairs add up to 65534 and -65536, so the sum needs more than 16
    // bits.
    int16_t samples[] = {1, -1, 2, 4, 32767, 32767, -32768, -32768};
    StereoToMono(samples, 4);
    EXPECT_EQ((V{std::to_string(samples[0]), std::to_string(samples[1]), std::to_string(samples[2]),
                 std::to_string(samples[3])}),
              (V{"0", "3", "32767", "-32768"}));
}

} // namespace
