/*
 * Builds the setup window in code and wires its four buttons. Close closes the window, Install
 * runs a fresh Installer over the stored locations, and the two manual buttons open their manuals
 * through the ManualOpener. The message boxes appear over this window because messages_ is given
 * it as parent. The installer's outcome is not used here; any message at the end of an install
 * comes from the installer itself.
 */
#include "setup/SetupWindow.h"

#include "setup/Installer.h"

#include <QDir>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QVBoxLayout>

namespace ktrsetup {

namespace {

constexpr QSize kWindowSize(524, 312);
constexpr int kLogoScale = 2;

// The maker's logo, 35 x 28 at its native size: a sine period over a flat line.
QPixmap logo() {
    // The pixmap is twice the logo size and the painter is scaled to match, so the coordinates
    // below stay in 35 x 28 logo units; for example, logo point (3,24) lands on pixel (6,48).
    QPixmap pixmap(35 * kLogoScale, 28 * kLogoScale);
    pixmap.fill(QColor(0, 0, 128));
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.scale(kLogoScale, kLogoScale);
    p.setPen(QPen(QColor(255, 215, 0), 2));
    QPainterPath wave;
    wave.moveTo(3, 14);
    // The wave starts and ends on the middle line y=14. Its first half bends toward the top edge
    // and its second toward the bottom, making one period across the width.
    wave.cubicTo(9, 0, 12, 0, 17.5, 14);
    wave.cubicTo(23, 28, 26, 28, 32, 14);
    p.drawPath(wave);
    p.setPen(QPen(Qt::white, 2));
    p.drawLine(3, 24, 32, 24);
    return pixmap;
}

QPushButton* button(const QString& name, const QString& caption, QWidget* parent) {
    auto* b = new QPushButton(caption, parent);
    b->setObjectName(name);
    return b;
}

} // namespace

// manuals_ is built from locations_ and messages_, which works because both are declared before it
// in the class and so are initialized first.
SetupWindow::SetupWindow(SetupLocations locations, QWidget* parent)
    : QWidget(parent), locations_(std::move(locations)), messages_(this), questions_(this),
      manuals_(locations_.sourceFolder, messages_) {
    setWindowTitle(QStringLiteral("Setup"));
    setMinimumSize(kWindowSize);

    auto* logoLabel = new QLabel(this);
    logoLabel->setObjectName(QStringLiteral("Image1"));
    logoLabel->setPixmap(logo());

    auto* maker = new QLabel(QStringLiteral("Zelbor Electronic GmbH"), this);
    maker->setObjectName(QStringLiteral("Label1"));
    QFont bold = maker->font();
    bold.setBold(true);
    maker->setFont(bold);
    QPalette makerPalette = maker->palette();
    makerPalette.setColor(QPalette::WindowText, Qt::blue);
    maker->setPalette(makerPalette);

    auto* title = new QLabel(QStringLiteral("KTR Control Setup"), this);
    title->setObjectName(QStringLiteral("Label2"));
    QFont titleFont = bold;
    // The title is bold and one and a half times the size of the maker line.
    titleFont.setPointSizeF(bold.pointSizeF() * 1.5);
    title->setFont(titleFont);

    auto* button7 = button(QStringLiteral("Button7"), QStringLiteral("KTR Control Manual"), this);
    auto* button6 = button(QStringLiteral("Button6"), QStringLiteral("KTR Manual"), this);
    auto* button5 = button(QStringLiteral("Button5"), QStringLiteral("Install"), this);
    auto* button4 = button(QStringLiteral("Button4"), QStringLiteral("Close"), this);

    auto* folderLabel = new QLabel(QStringLiteral("Install in Directory"), this);
    folderLabel->setObjectName(QStringLiteral("Label3"));
    edit3_ = new QLineEdit(QDir::toNativeSeparators(locations_.installFolder), this);
    edit3_->setObjectName(QStringLiteral("Edit3"));
    edit3_->setEnabled(false);
    // The whole folder is readable: the field is as wide as its text needs.
    edit3_->setMinimumWidth(edit3_->fontMetrics().horizontalAdvance(edit3_->text()) + 16);
    // Shows the start of the path whenever the field ends up narrower than its text.
    edit3_->setCursorPosition(0);

    auto* head = new QHBoxLayout;
    head->addWidget(logoLabel, 0, Qt::AlignTop);
    auto* names = new QVBoxLayout;
    names->addWidget(maker);
    names->addWidget(title);
    names->addStretch();
    head->addSpacing(12);
    head->addLayout(names, 1);

    auto* manualsRow = new QHBoxLayout;
    manualsRow->addWidget(button7);
    manualsRow->addWidget(button6);
    manualsRow->addStretch();

    auto* actions = new QHBoxLayout;
    actions->addStretch();
    actions->addWidget(button5);
    actions->addWidget(button4);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->addLayout(head);
    layout->addSpacing(12);
    layout->addLayout(manualsRow);
    layout->addStretch();
    layout->addWidget(folderLabel);
    layout->addWidget(edit3_);
    layout->addSpacing(12);
    layout->addLayout(actions);

    connect(button4, &QPushButton::clicked, this, &SetupWindow::Button4Click);
    connect(button5, &QPushButton::clicked, this, &SetupWindow::Button5Click);
    connect(button6, &QPushButton::clicked, this, &SetupWindow::Button6Click);
    connect(button7, &QPushButton::clicked, this, &SetupWindow::Button7Click);
    // Install is the default button, so pressing Enter in the window starts the install.
    button5->setDefault(true);
    button5->setFocus();
}

void SetupWindow::Button4Click() {
    close();
}

void SetupWindow::Button5Click() {
    // Each click makes a new Installer from the locations fixed when the window was created; they
    // are not computed again.
    Installer installer(locations_, questions_, messages_);
    installer.install();
}

void SetupWindow::Button6Click() {
    manuals_.open(QLatin1String(kCommandManual));
}

void SetupWindow::Button7Click() {
    manuals_.open(QLatin1String(kGuideManual));
}

} // namespace ktrsetup
