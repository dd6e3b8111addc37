/*
 * Keeps two byte paths apart: writes go to a list the caller owns, which must outlive the device,
 * while injected bytes wait in a buffer until they are read. The open flag is only reported, so
 * writing and injecting work on a closed device too.
 */
#pragma once
// A port device for tests: writes are recorded (and drained at once unless
// told otherwise), received batches are injected by the test.
#include "platform/commport.h"

#include <QList>

namespace cvtest {

class FakeDevice : public cv::CommDevice {
    Q_OBJECT
public:
    explicit FakeDevice(QList<QByteArray> *writes) : writes_(writes) {}
    bool open(const cv::CommSettings &, QString *) override
    {
        open_ = true;
        return true;
    }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    qint64 write(QByteArrayView b) override
    {
        // Recorded as a deep copy, because the view may point into a buffer the caller reuses.
        writes_->append(b.toByteArray());
        if (autoDrain)
            Q_EMIT drained();
        return b.size();
    }
    QByteArray readAll() override { return std::exchange(pending_, QByteArray()); }
    qint64 bytesToWrite() const override { return 0; }
    void flushInput() override
    {
        pending_.clear();
        ++flushIn;
    }
    void flushOutput() override { ++flushOut; }

    void inject(const QByteArray &batch)
    {
        // Append before signalling, so a directly connected slot already finds the bytes; unread
        // batches run together.
        pending_ += batch;
        Q_EMIT readyRead();
    }
    void raiseLineError(quint16 bits) { Q_EMIT lineError(bits, false); }

    bool autoDrain = true;
    int flushIn = 0;
    int flushOut = 0;

private:
    QList<QByteArray> *writes_;
    QByteArray pending_;
    bool open_ = false;
};

} // namespace cvtest
