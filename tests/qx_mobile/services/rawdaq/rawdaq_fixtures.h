#pragma once
// Small helpers shared by the file-format tests of this folder.
#include "qx_mobile/services/rawdaq/formats/qx2_capture.h"
#include "qx_mobile/services/rawdaq/formats/qx2_items.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <vector>

namespace qx::testing {

inline std::vector<Qx2Item> itemsOf(const QByteArray& bytes)
{
    Qx2Items items = Qx2Items::memory(bytes);
    std::vector<Qx2Item> out;
    while (auto i = items.next())
        out.push_back(std::move(*i));
    return out;
}

// Writes the bytes to dir/name and gives the path.
inline QString saveFile(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

// The bytes packed by the standard xz tool into dir/name; an empty path when the tool is missing.
inline QString saveXz(const QDir& dir, const QString& name, const QByteArray& bytes)
{
    const QString plain = saveFile(dir, name + QStringLiteral(".plain"), bytes);
    if (QProcess::execute(QStringLiteral("xz"), { QStringLiteral("-f"), plain }) != 0
        || !QFile::rename(plain + QStringLiteral(".xz"), dir.filePath(name)))
        return {};
    return dir.filePath(name);
}

// Recordings at a known rate, 1.5 s of data: even stamps (the time of each arrival), or stamps in batches
// (the time a busy reader got to a whole batch).
struct RecordedRate {
    int hz;
    int batchMs; // 0: even
};

inline constexpr qint64 kRecordedFromMs = 1'700'000'000'000;

// A ".qx2dat" wavelength record, one peak a line.
inline QString recordedText(const RecordedRate& r)
{
    QString text = QStringLiteral("Type: wl\nEndOfHeader\n");
    const int n = r.hz * 3 / 2;
    for (int i = 0; i < n; ++i) {
        qint64 ms = qint64(i) * 1000 / r.hz;
        if (r.batchMs > 0)
            ms += r.batchMs - 1 - ms % r.batchMs;
        text += QString::number(kRecordedFromMs + ms) + QStringLiteral(",1:%1\n").arg(1520000 + i % 1000);
    }
    return text;
}

// A capture of the same datagrams, stamped in microseconds.
inline QByteArray recordedCapture(const RecordedRate& r)
{
    QByteArray out;
    Qx2Capture cap(
        Json::object(), [&](QByteArrayView v) { out.append(v.data(), v.size()); }, "qx_gui");
    const quint32 udp = cap.udpInterface(8190);
    const int n = r.hz * 3 / 2;
    const qint64 t0 = kRecordedFromMs * 1'000'000;
    for (int i = 0; i < n; ++i) {
        qint64 us = qint64(i) * 1000000 / r.hz;
        if (r.batchMs > 0)
            us += r.batchMs * 1000 - 1 - us % (r.batchMs * 1000);
        const int v = 10000 + i % 1000;
        const char payload[] = { char(0xFF), char(0xFF), 0, 0, 1, 1, char(v & 0xFF), char(v >> 8) };
        cap.datagram(udp, t0 + us * 1000, "10.0.0.7", 8190, QByteArray(payload, sizeof payload));
    }
    cap.close(t0 + 2'000'000'000LL);
    return out;
}

} // namespace qx::testing
