// The message dialog through which the program shows its own messages.
#pragma once

#include <QDialog>
#include <QString>
#include <QWidget>

namespace app {

// The text as given, word-wrapped at a fixed width with tabs expanded to tab
// stops; paints exactly the lines its size was measured for.
class NoticeText : public QWidget {
    Q_OBJECT
public:
    NoticeText(const QString& text, int wrapWidth, QWidget* parent);
    const QString& text() const { return text_; }
    QSize sizeHint() const override { return minimumSize(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    static constexpr int kFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap | Qt::TextExpandTabs;
    QString text_;
};

// Modal dialog: the application title as caption, no icon, the text unchanged
// and wrapped at half the screen width, one "OK" that is both default and
// cancel button, centred on the screen. Returns when dismissed.
void ShowNoticeDialog(QWidget* owner, const QString& title, const QString& text);

}  // namespace app
