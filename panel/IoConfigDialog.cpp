/*
 * Builds the I/O Configuration dialog from the panel's current IoSettings and hands every operator
 * action to an IoConfigController, which does the work and throws KtrError when it fails. The
 * constructor fills the radio group, the port list and the two GPIB fields once, and applyEnabled
 * greys the inputs the chosen IO type does not use. Choosing a port, pressing Enter in the address
 * field and pressing OK run through runReported, so an error reaches the ErrorSink and the dialog
 * stays open. OK closes the dialog only when runReported reports that the controller's accept
 * succeeded.
 */
#include "panel/IoConfigDialog.h"

#include "panel/ControlPanel.h"
#include "panel/DialogSize.h"
#include "panel/ErrorReport.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace ktr {

namespace {
// A disabled combo box with one item: the serial line's baud rate, data bits, parity and stop bits
// are shown as fixed values that the operator cannot change.
QComboBox* fixedCombo(const char* name, const char* text, QWidget* parent) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QString::fromLatin1(name));
    box->addItem(QString::fromLatin1(text));
    box->setEnabled(false);
    return box;
}
} // namespace

IoConfigDialog::IoConfigDialog(ControlPanel& panel, ErrorSink& errors, QString settingsPath,
                               QWidget* parent)
    : QDialog(parent), panel_(panel), errors_(errors), controller_(panel),
      settingsPath_(std::move(settingsPath)) {
    setObjectName(QStringLiteral("IoConfigDialog"));
    setWindowTitle(QStringLiteral("I/O Configuration"));
    // The settings are read only here; a change made through the controller afterwards is not read
    // back into these widgets.
    const IoSettings& io = panel_.state().io;

    auto* typeBox = new QGroupBox(QStringLiteral("IO Type"), this);
    typeBox->setObjectName(QStringLiteral("RadioGroup1"));
    auto* typeLayout = new QVBoxLayout(typeBox);
    ioType_ = new QButtonGroup(this);
    ioType_->setExclusive(false); // an unknown IoType shows no item selected
    const char* items[] = {"Serial", "GPIB Device Name", "GPIB Address"};
    for (int i = 0; i < 3; ++i) {
        auto* button = new QRadioButton(QString::fromLatin1(items[i]), typeBox);
        // The button's id is its index i, the same number that is compared with io.ioType, so
        // idClicked later hands the controller the value io.ioType would hold.
        button->setChecked(i == io.ioType);
        ioType_->addButton(button, i);
        typeLayout->addWidget(button);
    }
    typeLayout->addStretch();

    auto* serialBox = new QGroupBox(QStringLiteral("Serial I/O"), this);
    auto* serialForm = new QFormLayout(serialBox);
    port_ = new QComboBox(serialBox);
    port_->setObjectName(QStringLiteral("ComboBox1"));
    const PortMap& map = panel_.link().portMap();
    for (const QString& entry : panel_.link().foundPorts())
        port_->addItem(IoConfigController::entryOf(map, entry));
    port_->setEditable(true);
    // With no current index and a read-only line edit, the edit text can show the configured port
    // even when it is not among the found ports, yet the operator can only pick entries from the
    // list.
    port_->setCurrentIndex(-1);
    port_->setEditText(IoConfigController::entryOf(map, io.serialPort));
    port_->lineEdit()->setReadOnly(true);
    serialForm->addRow(QStringLiteral("Port:"), port_);
    serialForm->addRow(QStringLiteral("Baud:"), fixedCombo("ComboBox2", "19200", serialBox));
    serialForm->addRow(QStringLiteral("Databits:"), fixedCombo("ComboBox3", "8", serialBox));
    serialForm->addRow(QStringLiteral("Parity:"), fixedCombo("ComboBox4", "None", serialBox));
    serialForm->addRow(QStringLiteral("Stopbits:"), fixedCombo("ComboBox5", "1", serialBox));

    auto* gpibBox = new QGroupBox(QStringLiteral("GPIB"), this);
    auto* gpibForm = new QFormLayout(gpibBox);
    address_ = new QLineEdit(QString::number(io.gpibAddress), gpibBox);
    address_->setObjectName(QStringLiteral("Edit1"));
    deviceName_ = new QLineEdit(io.gpibDeviceName, gpibBox);
    deviceName_->setObjectName(QStringLiteral("Edit2"));
    gpibForm->addRow(QStringLiteral("Address:"), address_);
    gpibForm->addRow(QStringLiteral("Device Name:"), deviceName_);
    // Return and Enter in either field are caught by eventFilter below.
    address_->installEventFilter(this);
    deviceName_->installEventFilter(this);

    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Button2"));
    // No auto-default, so Return in a field cannot press OK or Close.
    ok->setAutoDefault(false);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    close->setObjectName(QStringLiteral("Button1"));
    close->setAutoDefault(false);

    auto* right = new QVBoxLayout;
    right->addWidget(gpibBox);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(ok);
    buttons->addWidget(close);
    right->addLayout(buttons);
    auto* top = new QHBoxLayout(this);
    top->addWidget(typeBox);
    top->addWidget(serialBox);
    top->addLayout(right);

    // Greys the inputs to match the stored IoType before the dialog is first shown.
    applyEnabled(io.ioType);
    fitToContents(this, {370, 230});

    // The group is not exclusive, so this lambda checks the clicked button and unchecks the others
    // itself; this also checks the button again when a click has just unchecked it.
    connect(ioType_, &QButtonGroup::idClicked, this, [this](int id) {
        for (QAbstractButton* b : ioType_->buttons())
            b->setChecked(ioType_->id(b) == id);
        controller_.selectIoType(id);
        applyEnabled(id);
    });
    // activated fires only on an operator's choice, not on setCurrentIndex; the entry text is
    // passed, and the controller takes the port number out of it.
    connect(port_, &QComboBox::activated, this, [this](int index) {
        runReported(errors_, [&] { controller_.selectPort(port_->itemText(index)); });
    });
    connect(ok, &QPushButton::clicked, this, &IoConfigDialog::onOk);
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

void IoConfigDialog::applyEnabled(int ioType) {
    const auto enabled = IoConfigController::enabledFor(ioType);
    port_->setEnabled(enabled.portList);
    address_->setEnabled(enabled.address);
    deviceName_->setEnabled(enabled.deviceName);
}

bool IoConfigDialog::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            // Only the address step goes through runReported, because its text is parsed and a bad
            // number or an out-of-range address throws KtrError.
            if (watched == address_)
                runReported(errors_, [&] { controller_.enterAddress(address_->text()); });
            else if (watched == deviceName_)
                controller_.enterDeviceName(deviceName_->text());
            return true; // Enter applies the field; it does not press a button
        }
    }
    // Every other key and event takes the normal path.
    return QDialog::eventFilter(watched, event);
}

// OK sends the fields' current texts, so a value typed but never confirmed with Enter is still
// applied.
void IoConfigDialog::onOk() {
    if (runReported(errors_, [&] {
            controller_.accept(address_->text(), deviceName_->text(), settingsPath_);
        }))
        accept();
}

} // namespace ktr
