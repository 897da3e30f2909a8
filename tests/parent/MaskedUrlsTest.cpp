#include "parent/MaskedUrls.h"

#include <gtest/gtest.h>

using mediaworker::parent::maskedUrls;

namespace {

struct Row {
    const char* text;
    const char* shown; ///< null: the same
};

TEST(MaskedUrls, HaveNoUserAndNoPassword) {
    for (const Row& row : {
             Row{"", nullptr},
             Row{"http://host/live.flv", nullptr},
             Row{"http://host:8080/live.flv?token=abc#x", nullptr},
             Row{"no URL, but a@b", nullptr},
             Row{"://", nullptr},
             Row{"http://", nullptr},
             Row{"@", nullptr},
             Row{"http://user:secret@host/live.flv", "http://***@host/live.flv"},
             Row{"http://user@host", "http://***@host"},
             Row{"http://@host", "http://***@host"},
             Row{"HTTPS://u:p@[::1]:443/x", "HTTPS://***@[::1]:443/x"},
             Row{"rtsp://u:p@host/x", "rtsp://***@host/x"},
             Row{"url: http://u:p@host/x", "url: http://***@host/x"},
             Row{"http://u:p@a/1 and http://v:q@b/2.", "http://***@a/1 and http://***@b/2."},
             Row{"http://u:p@a/http://v:q@b/2", "http://***@a/http://***@b/2"},
             Row{"http://u:p%40s@host/x", "http://***@host/x"},

             // What a URL may not contain, and people type.
             Row{"http://u:p@s@host/x", "http://***@host/x"},
             Row{"http://u:my pass@host/x", "http://***@host/x"},
             Row{"http://u:pa/ss@host/x", "http://***@host/x"},
             Row{"http://u:pa?s#s@host/x", "http://***@host/x"},
             Row{"http://u:1a/ss@host/x", "http://***@host/x"},

             // No passwords.
             Row{"http://host/picture@2x.png", nullptr},
             Row{"http://host:80/picture@2x.png", nullptr},
             Row{"http://[::1]/picture@2x.png", nullptr},
             Row{"http://host/?mail=a@b", nullptr},
             Row{"http://host/: refused\nmail a@b", nullptr},
             Row{"cannot open http://host: a/b@c", nullptr},
             Row{"/films//a@b.mp4", nullptr},
         }) {
        EXPECT_EQ(maskedUrls(QString::fromUtf8(row.text)).toStdString(),
                  row.shown != nullptr ? row.shown : row.text);
        EXPECT_EQ(maskedUrls(maskedUrls(QString::fromUtf8(row.text))),
                  maskedUrls(QString::fromUtf8(row.text)));
    }
}

TEST(MaskedUrls, TakeLongTexts) {
    constexpr int kMany = 200'000;
    for (const char* piece : {"://", ":/", "://a:b", "://@", "@", "http://u:p@"}) {
        const QString text = QString::fromLatin1(piece).repeated(kMany) + u'@';
        EXPECT_FALSE(maskedUrls(text).contains(QStringLiteral("u:p")));
    }
}

} // namespace
