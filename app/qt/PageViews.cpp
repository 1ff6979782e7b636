#include "app/qt/PageViews.h"

#include <algorithm>

#include <QByteArray>
#include <QResizeEvent>

#include <QHBoxLayout>
#include <QtSvgWidgets/QSvgWidget>
#include "app/core/PasswordStrength.h"

namespace Desk {

QString Mnemonic(const std::string& text, char key) {
    QString out = Q(text);
    const int at = out.indexOf(QChar(key));
    if (at >= 0)
        out.insert(at, '&');
    return out;
}

QLayout* TitleRow(const std::string& text, QWidget* parent) {
    auto* title = new QLabel(Q(text), parent);
    QFont big = title->font();
    big.setPointSizeF(big.pointSizeF() * 1.6);
    big.setBold(true);
    title->setFont(big);
    title->setWordWrap(true);
    auto* row = new QHBoxLayout;
    auto* picture = new QSvgWidget(":/cryvan/cryvan.svg", parent);
    const int side = title->fontMetrics().height() * 3;
    picture->setFixedSize(side, side);
    row->addWidget(picture);
    row->addSpacing(side / 4);
    row->addWidget(title, 1);
    return row;
}

QLabel* BoldLabel(const std::string& text, QWidget* parent) {
    QLabel* label = TextLabel(text, parent);
    QFont bold = label->font();
    bold.setBold(true);
    label->setFont(bold);
    return label;
}

QLineEdit* PathRow(QBoxLayout* layout, QWidget* parent, const std::string& browseText,
                   const QString& accessibleName, QPushButton*& browse) {
    auto* row = new QHBoxLayout;
    auto* field = new QLineEdit(parent);
    field->setAccessibleName(accessibleName);
    field->setMaxLength(256);
    browse = new QPushButton(Mnemonic(browseText, 'B'), parent);
    browse->setAccessibleName(Q(browseText));
    browse->setAutoDefault(false);
    row->addWidget(field, 1);
    row->addWidget(browse);
    layout->addLayout(row);
    return field;
}

void ShowText(QLineEdit* field, const std::string& text) {
    if (field->text().toStdString() != text)
        field->setText(Q(text));
}

void FocusIfAsked(bool& asked, QLineEdit* field) {
    if (!asked)
        return;
    asked = false;
    field->setFocus();
    field->selectAll();
}

QLabel* TextLabel(const std::string& text, QWidget* parent) {
    auto* label = new QLabel(Q(text), parent);
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Minimum);
    return label;
}

QLineEdit* PasswordEdit(QWidget* parent, const QString& accessibleName) {
    auto* field = new QLineEdit(parent);
    field->setEchoMode(QLineEdit::Password);
    field->setAccessibleName(accessibleName);
    field->setDragEnabled(false);
    field->setContextMenuPolicy(Qt::NoContextMenu);
    field->setMaxLength(256);
    return field;
}

void Forward(const QString& text, const std::function<void(std::string_view)>& set) {
    QByteArray utf8 = text.toUtf8();
    set(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
    utf8.fill('\0');
}

StrengthView::StrengthView(QWidget* parent)
    : QWidget(parent), m_longest(Q(App::LongestStrengthText())) {
    constexpr int kMinWidth = 240;
    // Room for a usual width at first; a window sized for it then changes the least.
    constexpr int kUsualWidth = 360;
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    m_bar = new QProgressBar(this);
    m_bar->setRange(0, App::kStrengthLevels);
    m_bar->setTextVisible(false);
    m_bar->setFixedHeight(fontMetrics().height() / 2 + 2);
    m_bar->setAccessibleName(tr("Password strength"));
    m_text = new QLabel(this);
    m_text->setWordWrap(true);
    m_text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_text->setAccessibleName(tr("Password strength"));
    m_text->setFixedHeight(TextHeight(kUsualWidth));
    layout->addWidget(m_bar);
    layout->addWidget(m_text);
    setMinimumWidth(kMinWidth);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

int StrengthView::TextHeight(int width) const {
    const QRect longest = m_text->fontMetrics().boundingRect(
        QRect(0, 0, std::max(width, 1), 1 << 20), Qt::TextWordWrap, m_longest);
    return longest.height() + 2;
}

void StrengthView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Only a new width changes the room kept; the window grows with it if it must.
    const int height = TextHeight(width());
    if (m_text->height() != height || m_text->minimumHeight() != height)
        m_text->setFixedHeight(height);
}

void StrengthView::Show(const App::Secret& password) {
    m_bar->setValue(App::StrengthBar(password));
    m_text->setText(Q(App::StrengthText(password)));
}

void StrengthView::Blank() {
    m_bar->setValue(0);
    m_text->clear();
}

void Wipe(QLineEdit* field) {
    if (!field || field->text().isEmpty())
        return;
    // The field's own buffer is overwritten by a text of the same length before it is dropped.
    field->setText(QString(field->text().size(), QChar('\0')));
    field->clear();
}

}  // namespace Desk
