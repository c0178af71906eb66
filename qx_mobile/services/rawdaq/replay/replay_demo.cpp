/*
 * Computes the demonstration signals from formulas instead of stored recordings. demoFrame takes
 * the rate and pass length from one table and hands the frame index to that signal's generator,
 * which turns it into a time, sums sines, decays and hash noise into wavelength offsets, and has
 * wlPacket encode them. The generators keep no state between frames, so frames can be computed in
 * any order and the same index gives the same bytes. DemoSource adds only the counter that walks
 * through one pass.
 */
#include "qx_mobile/services/rawdaq/replay/replay_demo.h"

#include "qx_mobile/services/rawdaq/replay/replay_packets.h"
#include "qx_mobile/utils/rounding.h"

#include <cmath>
#include <initializer_list>

namespace qx {

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Rows must stand in the order of the enum, because replayDemoInfo indexes the array with the enum
// value; a misplaced row would give one signal the rate and length of another.
const std::array<ReplayDemoInfo, 8>& table()
{
    static const std::array<ReplayDemoInfo, 8> t { {
        { ReplayDemo::fbgSlow, "fbgSlow", QStringLiteral("普通光纤光栅应变"), ReplayDemoKind::strain, 50, 1000,
            QStringLiteral("50 Hz。4 路，0.15 Hz 的应变波，加一点慢漂移。看波长趋势。") },
        { ReplayDemo::fbgMid, "fbgMid", QStringLiteral("中速光栅应变"), ReplayDemoKind::strain, 1000, 8000,
            QStringLiteral("1000 Hz。8 路，12 Hz 的应变波。看波长趋势。") },
        { ReplayDemo::fan, "fan", QStringLiteral("风机振动"), ReplayDemoKind::vibration, 2000, 12000,
            QStringLiteral("980 r/min、9 片叶。转频 16.3 Hz 是不平衡，驱动端轴承座最大；147 Hz "
                           "是叶片通过频率，机壳上最大。") },
        { ReplayDemo::engine, "engine", QStringLiteral("发动机振动"), ReplayDemoKind::vibration, 5000, 20000,
            QStringLiteral("4 缸 2400 r/min。缸体上点火频率 80 Hz 和一列谐波，160 Hz "
                           "是二次往复惯性力；悬置把高阶隔掉；油底壳是 1.9 kHz 的共振。") },
        { ReplayDemo::pipe, "pipe", QStringLiteral("管道振动"), ReplayDemoKind::vibration, 5000, 20000,
            QStringLiteral("离心泵 2880 r/min、7 片叶。泵出口看叶频 336 Hz；每 2 秒一次水锤，阀门端最大；"
                           "管道中部是湍流噪声。") },
        { ReplayDemo::fpFast, "fpFast", QStringLiteral("高速 FP 振动"), ReplayDemoKind::vibration, 5000, 20000,
            QStringLiteral("3 支叶片、每支 6 个测点。1.2 Hz 的叶片摆动，加各测点的共振。") },
        { ReplayDemo::spring, "spring", QStringLiteral("高速弹簧片衰减"), ReplayDemoKind::vibration, 8000, 25600,
            QStringLiteral("上下两只传感器。每 0.8 秒撞击一次，120 Hz 的衰减振动。") },
        { ReplayDemo::bearing, "bearing", QStringLiteral("轴承外圈冲击"), ReplayDemoKind::vibration, 10000, 40000,
            QStringLiteral("1800 r/min、9 个滚动体。故障频率 94.5 Hz，每一下冲击激起约 2.9 kHz "
                           "的共振，共振两边是转频 30 Hz 的边带。") },
    } };
    return t;
}

qint64 modPos(qint64 a, qint64 b)
{
    // The remainder takes the sign of a: -1 with b = 12000 leaves -1 and becomes 11999. b must be
    // positive.
    const qint64 r = a % b;
    return r < 0 ? r + b : r;
}

// Integer hash noise in 0..1.
double noise(qint64 s, qint64 k)
{
    // s picks the series and k the sample in it. The masks keep both stages within 31 bits, so the
    // second product fits a qint64 and the result does not exceed 1.
    const qint64 e = (s * 668265263LL + k * 374761393LL) & 0x7FFFFFFF;
    const qint64 f = ((e ^ (e >> 13)) * 1274126177LL) & 0x7FFFFFFF;
    return double(f ^ (f >> 16)) / 2147483647.0;
}

// Coloured noise that repeats with the pass (the index wraps at its length).
double filtered(qint64 s, std::initializer_list<double> weights, qint64 n, qint64 frames)
{
    double sum = 0;
    qint64 i = 0;
    // The first weight falls on frame n, the next on n - 1 and so on. Neighbouring frames share
    // most samples, which smooths the noise; frame 0 of 12000 reaches back to 11999, so a repeated
    // pass joins up.
    for (double w : weights)
        sum += w * (2 * noise(s, modPos(n - i++, frames)) - 1);
    return sum;
}

QByteArray frameOf(std::span<const qint64> pm)
{
    // wlPacket takes parallel lists of channel and value, so entry i goes out as the single value
    // of channel i + 1.
    qint64 channels[63];
    const size_t n = std::min<size_t>(pm.size(), 63);
    for (size_t i = 0; i < n; ++i)
        channels[i] = qint64(i) + 1;
    return wlPacket(std::span<const qint64>(channels, n), pm.first(n));
}

QByteArray pack(double x1, double x2, double x3, double s1, double s2, double s3)
{
    // The x values are fractions of the scale s: x1 = 0.5 with s1 = 140 gives 1532070.
    const qint64 pm[3] = { 1532000 + roundHalfAwaySaturated(x1 * s1), 1533200 + roundHalfAwaySaturated(x2 * s2),
        1534400 + roundHalfAwaySaturated(x3 * s3) };
    return frameOf(pm);
}

QByteArray fbg(qint64 n, int count, double hz, double f, double a)
{
    const double t = double(n) / hz;
    const double drift = std::sin(0.3141592653589793 * t);
    qint64 pm[8];
    // The array holds eight values, so count must not exceed 8. Adding i to the phase staggers the
    // curves by one radian per channel.
    for (int i = 0; i < count; ++i)
        pm[i] = 1532000 + 3500LL * i + roundHalfAwaySaturated(a * std::sin(i + kTwoPi * f * t) + 80 * drift);
    return frameOf(std::span<const qint64>(pm, size_t(count)));
}

QByteArray fanFrame(qint64 n, double hz, qint64 frames)
{
    const double t = double(n) / hz;
    // Shaft angle rather than plain frequency times time: the cosine makes the speed waver once in
    // 6 s, and the multiples of th follow it. A pass of 12000 frames at 2000 Hz is those 6 s and
    // holds 98 whole turns.
    const double th = 102.62536001726657 * t - 0.0196 * std::cos(1.0471975511965976 * t);
    // The weights add up to 36, so the factor holds g within ±0.57.
    const double g = 0.01583333333333333 * filtered(31, { 1, 2, 3, 4, 5, 6, 5, 4, 3, 2, 1 }, n, frames);
    const double h = std::sin(628.3185307179587 * t);
    const double x1 = 0.6 * std::sin(th) + 0.1 * std::sin(2 * th) + 0.12 * std::sin(9 * th + 0.7)
        + 0.07 * std::sin(18 * th) + 0.04 * std::sin(27 * th) + 0.04 * h + 0.15 * g;
    const double x2 = 0.15 * std::sin(th + 0.3) + 0.03 * std::sin(2 * th) + 0.2 * std::sin(9 * th + 1.4)
        + 0.12 * std::sin(18 * th + 0.2) + 0.07 * std::sin(27 * th) + 0.25 * g;
    const double x3
        = 0.35 * std::sin(th + 1.1) + 0.08 * std::sin(2 * th) + 0.04 * std::sin(9 * th) + 0.05 * h + 0.08 * g;
    return pack(x1, x2, x3, 140, 160, 140);
}

QByteArray engineFrame(qint64 n, double hz)
{
    static constexpr double kA[12] = { 1.0, 0.55, 0.34, 0.26, 0.18, 0.14, 0.11, 0.09, 0.07, 0.06, 0.05, 0.04 };
    const double t = double(n) / hz;
    const double phi = 125.66370614359172 * t;
    double s = 0, l = 0, p = 0;
    for (int i = 1; i <= 12; ++i) {
        const double h = kA[i - 1] * (1 + 0.08 * std::sin(1.7 * i + phi)) * std::sin(kTwoPi * 80 * i * t + 0.9 * i);
        const double r = 80.0 * i / 260;
        // Splits each harmonic between two channels, and the parts add up to h again. At 80 Hz (i
        // = 1) g is about 0.91 and nearly all goes to l; at 960 Hz (i = 12) it is about 0.07 and p
        // gets the rest.
        const double g = 1 / (1 + r * r);
        s += h;
        l += h * g;
        p += h * (1 - g);
    }
    const double m = 0.12 * std::sin(251.32741228718345 * t) + 0.05 * std::sin(phi + 0.4);
    double ring = 0;
    for (int j = 0; j < 6; ++j)
        ring += std::sin(kTwoPi * (1900 + 24 * j) * t + kTwoPi * noise(11, j));
    const double r = (1 + 0.6 * std::sin(502.6548245743669 * t)) / 6 * ring;
    return pack(
        0.11 * s + 0.5 * m + 0.04 * r, 0.11 * l + 0.8 * m + 0.01 * r, 0.11 * p + 0.2 * m + 0.3 * r, 140, 100, 150);
}

QByteArray pipeFrame(qint64 n, double hz, qint64 frames)
{
    constexpr double kPi = 3.141592653589793;
    const double t = double(n) / hz;
    const double th = 301.59289474462014 * t - 0.048 * std::cos(kPi * t);
    const double g = 0.034375 * filtered(23, { 1, 2, 3, 4, 3, 2, 1 }, n, frames);
    const double m = std::fmod(t, 2.0);
    // The burst starts at zero and has decayed to about exp(-11) when m wraps after 2 s, so the
    // restart leaves no visible jump.
    const double w = std::exp(-m / 0.18) * std::sin(7792.620046264567 * m);
    const double a1 = std::sin(th + 0.3), a7 = std::sin(7 * th + 2.1), a14 = std::sin(14 * th + 4.2);
    const double x1 = 0.25 * a1 + 0.08 * std::sin(2 * th + 0.6) + 0.5 * a7 + 0.2 * a14 + 0.08 * std::sin(21 * th + 6.3)
        + 0.5 * g + 0.3 * w;
    const double x2 = 0.02 * a1 + 0.1 * a7 + 0.04 * a14 + 0.7 * g + 1.1 * w;
    const double x3 = 0.06 * a1 + 0.3 * a7 + 0.12 * a14 + 0.9 * g + 0.5 * w;
    return pack(x1, x2, x3, 120, 150, 135);
}

QByteArray fpFrame(qint64 n, double hz)
{
    const double t = double(n) / hz;
    qint64 pm[18];
    for (int i = 0; i < 18; ++i) {
        const int j = i / 6;
        // Channels 0 to 5, 6 to 11 and 12 to 17 form three groups that swing a third of a turn
        // apart.
        const double sj = std::sin(kTwoPi * j / 3 + 7.5398223686155035 * t);
        const double a = 120 + 4 * (i % 5);
        // Scaling by hz / 4096 makes the tone complete exactly i + 16 cycles in 4096 frames, for
        // channel 0 at 5000 Hz about 19.5 Hz.
        const double x = 0.15 * ((i % 3) - 1) + 0.35 * sj + 0.3 * std::sin(kTwoPi * (i + 16) * hz / 4096 * t)
            + 0.08 * std::sin(kTwoPi * (3 * i + 400) * hz / 4096 * t);
        pm[i] = 1528000 + 1000LL * i + roundHalfAwaySaturated(a * x);
    }
    return frameOf(pm);
}

QByteArray springFrame(qint64 n, double hz)
{
    const double t = double(n) / hz;
    const double m = std::fmod(t, 0.8);
    // By 0.55 s the envelope is down to about 1 %, some 9 of the initial 900, and the rest of the
    // 0.8 s period is held at rest.
    const double e = m < 0.55 ? std::exp(-m / 0.12) : 0.0;
    const qint64 v = roundHalfAwaySaturated(900 * e * std::cos(753.9822368615503 * m));
    const qint64 pm[2] = { 1528000 + v, 1529000 - v };
    return frameOf(pm);
}

QByteArray bearingFrame(qint64 n, double hz, qint64 events)
{
    const double t = double(n) / hz;
    const double phase = 94.5 * t;
    const auto k = qint64(std::floor(phase));
    double p = 0, q = 0;
    // Impacts follow each other after about 10.6 ms, when the previous one still rings at some 17
    // %, so both are summed. The jitter can also put impact k slightly after t; its tau is then
    // negative and it is skipped.
    for (qint64 d : { k, k - 1 }) {
        // Impact -1, needed at the start of the pass, takes the jitter of the last impact, so a
        // repeated pass joins up.
        const double jitter = (noise(7, modPos(d, events)) - 0.5) * 0.008;
        const double tau = (phase - double(d) - jitter) / 94.5;
        if (tau < 0 || tau > 0.06)
            continue;
        const double r = std::exp(-tau / 0.006) * std::sin(18039.61406553514 * tau);
        // Shaft angle at the moment of the impact, not at t, so the strength of one impact stays
        // constant while it rings out.
        const double psi = 188.49555921538757 * (double(d) + jitter) / 94.5;
        const double a = 1 + 0.7 * std::sin(psi), b = 1 + 0.7 * std::cos(psi);
        p += r * a * a;
        q += r * b * b;
    }
    const double s1 = std::sin(188.49555921538757 * t), s2 = std::sin(376.99111843077515 * t);
    auto e = [n](qint64 s) { return (2 * noise(s, n) - 1) * 0.01; };
    return pack(0.45 * q + 0.08 * s1 + 0.03 * s2 + e(3), 0.45 * p + 0.06 * s1 + 0.02 * s2 + e(4),
        0.06 * q + 0.05 * s1 + 0.02 * s2 + e(5), 150, 150, 150);
}

} // namespace

const std::array<ReplayDemo, 8>& replayDemos()
{
    static const std::array<ReplayDemo, 8> all { ReplayDemo::fbgSlow, ReplayDemo::fbgMid, ReplayDemo::fan,
        ReplayDemo::engine, ReplayDemo::pipe, ReplayDemo::fpFast, ReplayDemo::spring, ReplayDemo::bearing };
    return all;
}

const ReplayDemoInfo& replayDemoInfo(ReplayDemo demo) { return table()[size_t(demo)]; }

std::optional<ReplayDemo> replayDemoFromKey(const QString& key)
{
    for (const auto& info : table())
        if (key == QLatin1String(info.key))
            return info.demo;
    return std::nullopt;
}

qint64 bearingEvents(ReplayDemo demo)
{
    const auto& info = replayDemoInfo(demo);
    // For the bearing signal 40000 frames at 10000 Hz last 4 s, which gives 378.
    return roundHalfAwaySaturated(double(info.frames) / info.hz * 94.5);
}

QByteArray demoFrame(ReplayDemo demo, qint64 n)
{
    const auto& info = replayDemoInfo(demo);
    switch (demo) {
    case ReplayDemo::fbgSlow: return fbg(n, 4, info.hz, 0.15, 400);
    case ReplayDemo::fbgMid: return fbg(n, 8, info.hz, 12, 180);
    case ReplayDemo::fan: return fanFrame(n, info.hz, info.frames);
    case ReplayDemo::engine: return engineFrame(n, info.hz);
    case ReplayDemo::pipe: return pipeFrame(n, info.hz, info.frames);
    case ReplayDemo::fpFast: return fpFrame(n, info.hz);
    case ReplayDemo::spring: return springFrame(n, info.hz);
    case ReplayDemo::bearing: return bearingFrame(n, info.hz, bearingEvents(demo));
    }
    return {};
}

QString DemoSource::name() const { return replayDemoInfo(demo_).label; }

double DemoSource::nativeHz() const { return replayDemoInfo(demo_).hz; }

std::optional<QByteArray> DemoSource::next()
{
    // At the end the index stays put, so further calls keep giving none until reset.
    if (index_ >= replayDemoInfo(demo_).frames)
        return std::nullopt;
    return demoFrame(demo_, index_++);
}

} // namespace qx
