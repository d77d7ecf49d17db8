#pragma once

#include "core/disktools/DiskToolsRules.h"
#include "core/volumes/VolumeObj.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class TextImageButton;

// One volume of the Disk tools list: a rounded card with the volume's icon,
// name, type and sizes; the selected card is taller and carries the buttons,
// or, in rename mode, the name field and "保存".
class VolumeCardView : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kWidth = 730;
    static constexpr int kRowHeight = 48;
    static constexpr int kSelectedHeight = 88;

    VolumeCardView(const VolumeObj &volume, QWidget *parent = nullptr);

    void setSelected(bool selected, bool renameMode);
    // What the name field holds in rename mode: the text typed before a
    // rescan redrew the card; empty: the volume's name.
    void setEditText(const QString &text) { m_editText = text; }
    bool isSelected() const { return m_selected; }
    const VolumeObj &volume() const { return m_volume; }
    // What the last drawing showed as the mount state ("卸载" when true).
    bool drawnMounted() const { return m_states.mountShowsUnmount; }

    // The elements by their identifiers: icon, name, where, type, size, editname,
    // and the buttons open, mount, fristaid, rename, format, eject, device, save.
    QLabel *label(const QString &identifier) const;
    TextImageButton *button(const QString &identifier) const;
    QLineEdit *nameField() const { return m_edit; }
    QString iconName() const { return m_iconName; }

Q_SIGNALS:
    void clicked();
    void buttonPressed(const QString &identifier);
    void nameEdited(const QString &text);
    // Esc in the name field.
    void renameCancelled();

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void refresh();

    VolumeObj m_volume;
    bool m_selected = false;
    bool m_renameMode = false;
    disktools::ButtonStates m_states;
    QString m_iconName;
    QString m_editText;
    QLabel *m_icon, *m_name, *m_where, *m_type, *m_size;
    QLineEdit *m_edit;
    QList<TextImageButton *> m_buttons;
};
