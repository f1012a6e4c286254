#pragma once
// What the web view tests share: a red picture to embed, a local listener
// that counts the connections a page makes, the text and the red pixels a
// view shows.
#include <QBuffer>
#include <QColor>
#include <QImage>
#include <QTcpServer>
#include <QTcpSocket>
#include <QWebEnginePage>
#include <QWidget>

#include <gtest/gtest.h>

#include "gui/gui_support.h"

namespace guitest {

inline QByteArray RedPng() {
    QImage image(40, 40, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// A listener that counts every connection made to it.
struct Listener {
    QTcpServer server;
    int connections = 0;
    Listener() {
        EXPECT_TRUE(server.listen(QHostAddress::LocalHost, 0));
        QObject::connect(&server, &QTcpServer::newConnection, [this] {
            while (QTcpSocket* s = server.nextPendingConnection()) {
                ++connections;
                s->close();
            }
        });
    }
    QString Base() const { return QStringLiteral("http://127.0.0.1:%1").arg(server.serverPort()); }
};

inline QString PlainText(QWebEnginePage* page) {
    QString text;
    bool done = false;
    page->toPlainText([&](const QString& t) {
        text = t;
        done = true;
    });
    SpinUntil([&] { return done; });
    return text;
}

// Waits until the widget shows more than `atLeast` pure red pixels (every
// second pixel of every second line counted); returns the count.
inline int WaitForRedPixels(QWidget* widget, int atLeast, int timeoutMs = 30000) {
    int red = 0;
    SpinUntil(
        [&] {
            const QImage shot = widget->grab().toImage();
            red = 0;
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2)
                    if (shot.pixelColor(x, y) == QColor(Qt::red)) ++red;
            return red > atLeast;
        },
        timeoutMs);
    return red;
}

}  // namespace guitest
