#pragma once
// The upload sink (bench/upload_sink.cpp) as a child process: started beside this
// benchmark, it listens on loopback and discards what it gets; it ends with this object.
#include <QCoreApplication>
#include <QProcess>
#include <QString>

class UploadSink {
public:
    // Starts the sink and waits for its port; base() is empty when it did not start.
    UploadSink()
    {
        _process.setProgram(QCoreApplication::applicationDirPath() + QStringLiteral("/upload_sink"));
        _process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        _process.start();
        if (!_process.waitForStarted(10000))
            return;
        while (!_process.canReadLine() && _process.waitForReadyRead(10000)) {
        }
        const QByteArray line = _process.readLine().trimmed();
        if (line.startsWith("port "))
            _base = QStringLiteral("http://127.0.0.1:") + QString::fromLatin1(line.mid(5));
    }
    ~UploadSink()
    {
        _process.closeWriteChannel(); // the sink ends when its standard input closes
        if (!_process.waitForFinished(5000))
            _process.kill();
        _process.waitForFinished(5000);
    }
    UploadSink(const UploadSink&) = delete;
    UploadSink& operator=(const UploadSink&) = delete;

    QString base() const { return _base; }

private:
    QProcess _process;
    QString _base;
};
