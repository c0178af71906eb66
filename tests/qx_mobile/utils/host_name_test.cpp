/*
 * Feeds isHostNameText plain hosts and near misses: ports, paths, brackets, underscores, a leading
 * blank and empty text are all refused.
 */
#include "qx_mobile/utils/host_name.h"

#include <gtest/gtest.h>

using namespace qx;

TEST(HostName, OnlyLettersDigitsDotsAndHyphens)
{
    // UTF-16 literals carry the non-ASCII hosts unchanged into the QString.
    const struct {
        const char16_t* host;
        bool ok;
    } cases[] = {
        { u"192.168.1.10", true }, { u"daq-01.lab", true }, { u"DAQ", true }, { u"", false }, { u" daq", false },
        { u"daq_01", false }, { u"host:8190", false }, { u"a/b", false }, { u"[::1]", false }, { u"仪器", false },
        { u"d\u00e4q", false }, // a Latin-1 letter is still no host character
    };
    for (const auto& c : cases)
        EXPECT_EQ(isHostNameText(QString::fromUtf16(c.host)), c.ok) << QString::fromUtf16(c.host).toStdString();
}
