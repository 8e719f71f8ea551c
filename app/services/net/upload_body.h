#pragma once
// A request body made of byte pieces and windows of files, read piece by piece as the
// connection asks for it, so a multi-gigabyte file never sits in memory. Its size is known
// before sending.
#include <QIODevice>
#include <QList>
#include <QString>
#include <memory>

class QFile;

namespace net {

class UploadBody : public QIODevice {
public:
    UploadBody();
    ~UploadBody() override;

    void addBytes(const QByteArray& bytes);
    // `size` bytes of the file from `offset`; the file is opened by open().
    void addFile(const QString& path, qint64 offset, qint64 size);

    // Opens every file; false (errorString set) when one cannot be opened.
    bool open(OpenMode mode) override;
    void close() override;
    bool isSequential() const override { return false; }
    qint64 size() const override { return _total; }
    bool seek(qint64 pos) override;
    bool atEnd() const override { return _at >= _total; }

protected:
    qint64 readData(char* data, qint64 maxSize) override;
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    struct Piece {
        qint64 start = 0; // offset in the body
        qint64 size = 0;
        QByteArray bytes;
        QString path;
        qint64 fileOffset = 0;
        std::shared_ptr<QFile> file;
    };
    QList<Piece> _pieces;
    qint64 _total = 0;
    qint64 _at = 0; // bytes handed out
};

} // namespace net
