/*
 * Lets code written against RunnerLink drive a real InstrumentLink without touching it directly.
 * Every override forwards to the link, and the auxiliary-slot members all go through aux().
 */
#pragma once

#include "link/InstrumentLink.h"
#include "testrun/RunnerLink.h"

namespace ktr {

// The test runner's view of the real instrument link: slot i is the link's port i + 2.
class LinkRunnerAdapter : public RunnerLink {
public:
    // Only a reference is kept, so the link must outlive the adapter.
    explicit LinkRunnerAdapter(InstrumentLink& link) : link_(link) {}

    bool serialMode() const override;
    QString sourceSerialPort() const override;
    QStringList foundPorts() const override;
    int ioType() const override;
    int gpibAddress() const override;
    void setGpibAddress(int address) override;

    bool sourcePortOpen() const override;
    void openSourcePort() override;
    void sendToSourcePort(const QByteArray& text) override;

    int auxPortNumber(int slot) const override;
    void setAuxPortNumber(int slot, int number) override;
    bool auxPortOpen(int slot) const override;
    void openAuxPort(int slot) override;
    void closeAuxPort(int slot) override;
    void sendToAuxPort(int slot, const QByteArray& text) override;

    bool linkBusy() const override;
    void setLinkBusy(bool busy) override;
    void dropGpibDevice() override;
    void openGpibDevice(int address, int ioType) override;
    void sendCommand(const QByteArray& text) override;
    QByteArray readReply() override;

    void logLine(const QString& text) override;

private:
    SerialPort& aux(int slot) const;

    // Not owned: the adapter never creates or destroys the link.
    InstrumentLink& link_;
};

} // namespace ktr
