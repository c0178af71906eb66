// The controller's datagrams, received over loopback, end up in sealed data files and captures.
#include "qx_mobile/services/rawdaq/acquire/raw_daq_controller.h"
#include "qx_mobile/services/rawdaq/formats/data_file.h"
#include "qx_mobile/services/rawdaq/formats/pcapng.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"
#include "qx_mobile/services/rawdaq/record/data_recorder.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace qx;

namespace {

// A wavelength frame with one peak of channel 1.
QByteArray oneWavelength(int value)
{
    // The explicit length 6 is needed because the literal holds zero bytes, which would end a C
    // string early. The value follows low byte first: 10000 is 0x2710, so it goes out as 0x10,
    // 0x27.
    QByteArray f("\xFF\xFF\x00\x00\x01\x01", 6);
    f += char(value & 0xFF);
    f += char(value >> 8);
    return f;
}

} // namespace

// Runs the whole path with real sockets: a hundred datagrams go in, the controller stops, and the
// folder is then read back to check the number of files, their lines and the recorded events.
TEST(RecorderPipeline, ReceivedFramesAreRecordedRotatedAndSealed)
{
    QTemporaryDir tmp;
    qint64 now = 1'700'000'000'000'000;
    RawDaqController::Options o;
    // Controller and recorder both read this one variable by reference, so time moves only when
    // the test adds to it. It is declared before the controller and therefore outlives it.
    o.clock = [&] { return now; };
    QUdpSocket probe;
    // Binding to port 0 lets the system choose a free port. The probe is closed again so that the
    // controller can bind that number itself.
    probe.bind(QHostAddress::LocalHost, 0);
    o.replyPort = probe.localPort();
    probe.close();
    RawDaqController c(o);
    auto owned = std::make_unique<DataRecorder>(DataRecorder::Options { [&] { return now; }, nullptr });
    // The plain pointer has to be taken before the move below, which leaves owned empty.
    DataRecorder* rec = owned.get();
    c.setRecorder(std::move(owned));
    rec->bind(tmp.path());
    SaveSettings s = SaveSettings::factory();
    // With 64 frames per file, 100 frames need two files: 64 lines in the first and the remaining
    // 35 or 36 in the second.
    s = s.replace(s.byId("wl").copy({ .enable = true, .fileMaxFrame = 64, .compressType = "gz" }));
    s = s.replace(s.byId("raw").copy({ .enable = true, .compressType = "gz" }));
    rec->apply(s);

    QUdpSocket listenProbe;
    listenProbe.bind(QHostAddress::LocalHost, 0);
    const quint16 port = listenProbe.localPort();
    listenProbe.close();
    ASSERT_TRUE(c.start(port));
    QUdpSocket instrument;
    ASSERT_TRUE(instrument.bind(QHostAddress("127.0.0.2"), 0));
    constexpr int kFrames = 100;
    for (int i = 0; i < kFrames; ++i) {
        instrument.writeDatagram(oneWavelength(10000 + i), QHostAddress::LocalHost, port);
        now += 1000;
        // After every tenth datagram the test waits until the raw writer has counted them all, for
        // instance more than 9 at i = 9. This keeps at most ten datagrams in flight, so the socket
        // buffer cannot overflow and drop some.
        if (i % 10 == 9) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return rec->status(RecorderSink::Kind::raw).frames > i; }, 3000));
        }
    }
    // The paths are read while the files are still open, because the wait after stop() asks about
    // exactly these two files.
    const QString wlOpen = rec->openPath(RecorderSink::Kind::wl);
    const QString rawOpen = rec->openPath(RecorderSink::Kind::raw);
    c.stop();
    DataRecorder::waitForSealing();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !rec->isSealing(wlOpen) && !rec->isSealing(rawOpen); }, 5000));

    const QDir dir(tmp.path());
    const QStringList wl = dir.entryList({ "wl_*" }, QDir::Files, QDir::Name);
    ASSERT_EQ(wl.size(), 2); // rotated after 64 lines
    qint64 lines = 0;
    for (const QString& name : wl) {
        ASSERT_TRUE(name.endsWith(".qx2dat.gz"));
        lines += inflatePcapng(dir.filePath(name)).count('\n');
    }
    // Each file has a ten-line header; the frame splitter may still hold the last frame when listening stops.
    EXPECT_GE(lines, kFrames - 1 + 2 * 10);
    // Two headers make 20 lines, so the total is 119 or 120. A higher count would mean that a line
    // was written twice around the rotation.
    EXPECT_LE(lines, kFrames + 2 * 10);

    const QStringList raw = dir.entryList({ "raw_*" }, QDir::Files);
    ASSERT_EQ(raw, QStringList { QFileInfo(rawOpen).fileName() + ".gz" });
    Qx2Items items = Qx2Items::open(dir.filePath(raw[0]));
    int datagrams = 0;
    QStringList events;
    while (auto item = items.next()) {
        if (auto* d = std::get_if<Qx2Datagram>(&*item)) {
            ++datagrams;
            EXPECT_EQ(d->address, "127.0.0.2");
        } else if (auto* e = std::get_if<Qx2EventItem>(&*item)) {
            events << e->name;
        }
    }
    // The capture counts datagrams rather than completed frames, so this number is exact, unlike
    // the line total above.
    EXPECT_EQ(datagrams, kFrames);
    ASSERT_GE(events.size(), 3);
    EXPECT_EQ(events.first(), "listen_start");
    EXPECT_TRUE(events.contains("source"));
    EXPECT_EQ(events.last(), "writer_stop");
}

// Feeds datagrams straight into ingest(), without sockets, and reads the physical quantities back.
// A unit holding a line break or a comma must not split its line or shift the fields after it.
TEST(RecorderPipeline, UnitsWithLineBreaksAndSeparatorsKeepEveryPhysicalQuantity)
{
    QTemporaryDir tmp;
    qint64 now = 1'700'000'000'000'000;
    RawDaqController::Options o;
    o.clock = [&] { return now; };
    o.localIpv4 = [] { return QStringList {}; };
    RawDaqController c(o);
    auto owned = std::make_unique<DataRecorder>(DataRecorder::Options { [&] { return now; }, nullptr });
    DataRecorder* rec = owned.get();
    c.setRecorder(std::move(owned));
    rec->bind(tmp.path());
    SaveSettings s = SaveSettings::factory();
    // Without compression the file keeps its plain name and can be read as soon as suspend() has
    // ended it, with no sealing to wait for.
    s = s.replace(s.byId("pv").copy({ .enable = true, .compress = false }));
    rec->apply(s);

    const char* units[] = { "m\ns", "a:b,c\r", "με" };
    nlohmann::ordered_json sensors = nlohmann::ordered_json::array();
    for (int i = 0; i < 3; ++i) {
        // The sensors sit 1000 apart with a range of 400 to each side, so the ranges do not
        // overlap: the first ends at 1520400 and the second begins at 1520600. Each peak can match
        // one sensor only.
        const double wl0 = 1520000 + 1000.0 * i;
        sensors.push_back({ { "id", i + 1 }, { "channel", 1 },
            { "pv",
                { { "wl", { { "min", wl0 - 400 }, { "max", wl0 + 400 } } }, { "fun", "x" }, { "unit", units[i] },
                    { "var", nlohmann::ordered_json::array({ { { "wl0", wl0 } } }) } } } });
    }
    c.setPvConfig(QString::fromStdString(sensors.dump()), QString());
    c.setPvEnabled(true);
    c.sourceFilter().restoreSourceLock(QString(), false);

    // One channel with three peaks; each datagram's frame completes at the next one's marker.
    constexpr int kFrames = 20;
    // The loop runs 21 times: the last datagram only completes the twentieth frame and is not
    // counted itself.
    for (int i = 0; i <= kFrames; ++i, now += 1000) {
        QByteArray f("\xFF\xFF\x00\x00\x01\x03", 6);
        for (int k = 0; k < 3; ++k) {
            const int offset = 10000 + 1000 * k + i;
            f += char(offset & 0xFF);
            f += char(offset >> 8);
        }
        c.ingest(f, 0x7F000002, 9000);
    }
    EXPECT_EQ(rec->status(RecorderSink::Kind::pv).frames, kFrames);
    rec->suspend();
    const QStringList files = QDir(tmp.path()).entryList({ "*.qx2dat" }, QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QString path = QDir(tmp.path()).filePath(files[0]);

    const DataFileContent read = readDataFile(path);
    EXPECT_EQ(read.kind, "pv");
    ASSERT_EQ(read.frames.size(), std::size_t(kFrames));
    for (int i = 0; i < kFrames; ++i) {
        SCOPED_TRACE(i);
        const auto& points = read.frames[std::size_t(i)].points;
        ASSERT_EQ(points.size(), 3u);
        // Line breaks and commas each turn into one space while the colon stays: "a:b,c\r" comes
        // back as "a:b c " with its trailing space.
        const QString want[] = { "m s", "a:b c ", QString::fromUtf8("με") };
        for (int k = 0; k < 3; ++k) {
            EXPECT_EQ(points[std::size_t(k)].id, k + 1);
            EXPECT_EQ(points[std::size_t(k)].unit, want[k]);
            EXPECT_EQ(points[std::size_t(k)].state, QString::fromUtf8("正常"));
            EXPECT_EQ(points[std::size_t(k)].channel, 1);
            // Peak k is sent i above its start offset of 10000 + 1000 * k, and the formula "x"
            // passes that distance on. In frame 7 all three sensors therefore read 7.
            EXPECT_EQ(points[std::size_t(k)].value, double(i));
        }
    }
}
