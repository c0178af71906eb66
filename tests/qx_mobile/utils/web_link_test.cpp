#include "qx_mobile/utils/web_link.h"

#include <gtest/gtest.h>

using qx::BookmarkInput;
using qx::Json;
using qx::WebBookmark;

namespace {

const QString kName = QStringLiteral("名称请填 1–40 个字");
const QString kAddress = QStringLiteral("地址请写成 IP、IP:端口，或 http 网址");
const QString kPort = QStringLiteral("端口要在 1–65535");

struct InputCase {
    const char* address;
    const char* url; // expected url, or nullptr when refused
    QString error;
};

TEST(ReadBookmarkInput, NormalisesAddressesAndRefusesBadOnes)
{
    const InputCase cases[] = {
        { "192.168.3.122", "http://192.168.3.122:8080/", {} },
        { "192.168.3.122:80", "http://192.168.3.122:80/", {} },
        { "http://192.168.3.122", "http://192.168.3.122/", {} },
        { "https://192.168.3.122:8443/a?b#c", "https://192.168.3.122:8443/a?b#c", {} },
        { "  192.168.3.122:9000/status ", "http://192.168.3.122:9000/status", {} },
        { "HTTP://Dev-1.Local/x?", "http://dev-1.local/x?", {} },
        { "http://admin@192.168.3.122/", "http://admin@192.168.3.122/", {} },
        { "192.168.3.122:0", nullptr, kPort },
        { "192.168.3.122:70000", nullptr, kPort },
        { "192.168.3.122:99999999999999/x", nullptr, kPort },
        { "ftp://192.168.3.122", nullptr, kAddress },
        { "http://my_host/", nullptr, kAddress },
        { "http:///path", nullptr, kAddress },
        { "   ", nullptr, QStringLiteral("请填写地址") },
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.address);
        const BookmarkInput in = qx::readBookmarkInput(QStringLiteral(" 设备 "), QString::fromUtf8(c.address));
        if (c.url) {
            EXPECT_FALSE(in.error.has_value()) << in.error.value_or(QString()).toStdString();
            EXPECT_EQ(in.url, QString::fromUtf8(c.url));
            EXPECT_EQ(in.name, QStringLiteral("设备"));
        } else {
            EXPECT_EQ(in.error.value_or(QString()), c.error);
            EXPECT_TRUE(in.url.isEmpty());
            EXPECT_TRUE(in.name.isEmpty());
        }
    }
}

TEST(ReadBookmarkInput, NameLengthCountsUtf16Units)
{
    EXPECT_EQ(qx::readBookmarkInput(QStringLiteral("   "), QStringLiteral("1.2.3.4")).error, kName);
    EXPECT_EQ(qx::readBookmarkInput(QString(41, QChar(u'名')), QStringLiteral("1.2.3.4")).error, kName);
    EXPECT_FALSE(qx::readBookmarkInput(QString(40, QChar(u'名')), QStringLiteral("1.2.3.4")).error);
    // The name is checked before the address.
    EXPECT_EQ(qx::readBookmarkInput(QString(), QString()).error, kName);
}

TEST(ReadBookmarkInput, RefusesTypedPasswords)
{
    const BookmarkInput in
        = qx::readBookmarkInput(QStringLiteral("a"), QStringLiteral("http://admin:secret@10.0.0.1/"));
    ASSERT_TRUE(in.error.has_value());
    EXPECT_TRUE(in.error->contains(QStringLiteral("密码")));
    EXPECT_TRUE(in.url.isEmpty());
}

TEST(WebBookmarkJson, ReadsAcceptableObjectsOnly)
{
    const auto b = WebBookmark::fromJson(
        Json { { "id", " lnk1 " }, { "name", " 1号解调仪 " }, { "url", " http://192.168.3.122:8080/ " } });
    ASSERT_TRUE(b);
    EXPECT_EQ(b->id(), QStringLiteral("lnk1"));
    EXPECT_EQ(b->name(), QStringLiteral("1号解调仪"));
    EXPECT_EQ(b->url(), QStringLiteral("http://192.168.3.122:8080/"));
    EXPECT_EQ(b->toJson().dump(), R"({"id":"lnk1","name":"1号解调仪","url":"http://192.168.3.122:8080/"})");

    const auto noId = WebBookmark::fromJson(Json { { "name", 7 }, { "url", "https://h" } });
    ASSERT_TRUE(noId);
    EXPECT_TRUE(noId->id().startsWith(QStringLiteral("lnk")));
    EXPECT_EQ(noId->name(), QStringLiteral("7"));

    const Json refused[] = {
        Json::array(),
        Json { { "name", "" }, { "url", "http://h/" } },
        Json { { "name", std::string(41, 'a') }, { "url", "http://h/" } },
        Json { { "name", "a" }, { "url", "http:///nohost" } },
        Json { { "name", "a" }, { "url", "ftp://h/" } },
        Json { { "name", "a" } },
    };
    for (const Json& j : refused)
        EXPECT_FALSE(WebBookmark::fromJson(j)) << j.dump();
}

TEST(WebBookmarkJson, StoredPasswordsAreDropped)
{
    const auto b = WebBookmark::fromJson(Json { { "name", "a" }, { "url", "http://root:pw@10.0.0.1:8080/x" } });
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->url().contains(QStringLiteral("pw")));
    EXPECT_EQ(b->url(), QStringLiteral("http://10.0.0.1:8080/x"));
}

TEST(WebLink, IdsAndManagementUrl)
{
    const QString a = qx::newLinkId();
    const QString b = qx::newLinkId();
    EXPECT_NE(a, b);
    EXPECT_TRUE(a.startsWith(QStringLiteral("lnk")));
    EXPECT_EQ(qx::web_link::managementUrl(QStringLiteral(" 192.168.3.122 "), 0),
        QStringLiteral("http://192.168.3.122:8080/"));
    EXPECT_EQ(qx::web_link::managementUrl(QStringLiteral("h"), 65535), QStringLiteral("http://h:65535/"));
    EXPECT_EQ(qx::web_link::managementUrl(QStringLiteral("  "), 80), QString());
}

} // namespace
