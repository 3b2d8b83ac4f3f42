// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPushButton>
#include <atomic>

#include "Display.h"
#include "Events.h"
#include "Tags.h"

namespace display {

namespace {

std::string Encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// Asks question in a box of its own over parent; the button chosen, empty for the last one
// (or Escape), which cancels.
QString Ask(QWidget* parent, const SaveDialog::Question& question) {
    QMessageBox box(QMessageBox::Question, parent->windowTitle(),
                    QString::fromStdString(question.text), QMessageBox::NoButton, parent);
    box.setObjectName(QString::fromLatin1(tags::kQuestion));
    box.setTextFormat(Qt::PlainText);
    QPushButton* cancel = nullptr;
    for (std::size_t i = 0; i < question.buttons.size(); ++i) {
        const bool last = i + 1 == question.buttons.size();
        cancel = box.addButton(QString::fromStdString(question.buttons[i]),
                               last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
        if (i == 0) {
            box.setDefaultButton(cancel);
        }
    }
    box.setEscapeButton(cancel);
    box.exec();
    auto* chosen = qobject_cast<QPushButton*>(box.clickedButton());
    return chosen == nullptr || chosen == cancel ? QString() : chosen->text();
}

// Qt's own widget-based dialog, the same on every platform and under tests. It reports a
// confirmed name (after Qt's question whether to replace an existing file, or the caller's
// question in its place) and a cancel.
class SaveDialogWidget : public QFileDialog {
public:
    SaveDialogWidget(const std::string& startFolder, bool modal, bool hideWhenDone,
                     std::shared_ptr<DialogEvents> events, std::atomic<bool>& showing)
        : hideWhenDone_(hideWhenDone), events_(std::move(events)), showing_(showing) {
        setOption(QFileDialog::DontUseNativeDialog);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setDirectory(startFolder.empty() ? QDir::currentPath()
                                         : QFile::decodeName(startFolder.c_str()));
        if (modal) {
            setWindowModality(Qt::ApplicationModal);
        }
        setProperty(tags::kKind, tags::kSaveDialog);
        setProperty(tags::kSerial, tags::NextSerial());
        // The name as typed, resolved against the folder shown; the folder need not exist.
        connect(this, &QFileDialog::fileSelected, this, [this](const QString& path) {
            const QFileInfo info(path);
            if (answer_.isEmpty()) {
                events_->Saved(Encoded(info.absolutePath()), Encoded(info.fileName()));
            } else {
                events_->Answered(Encoded(info.absolutePath()), Encoded(info.fileName()),
                                  answer_.toStdString());
            }
        });
    }

    void accept() override {
        const QStringList chosen = selectedFiles();
        const QFileInfo info(chosen.isEmpty() ? QString() : chosen.first());
        std::optional<SaveDialog::Question> question;
        if (!chosen.isEmpty() && info.exists() && !info.isDir()) {
            question = events_->Existing(Encoded(info.absolutePath()), Encoded(info.fileName()));
        }
        if (!question) {
            QFileDialog::accept(); // with Qt's own question for a file that exists
            return;
        }
        const QString answer = Ask(this, *question);
        if (answer.isEmpty()) {
            return; // stays up for another name
        }
        // The question was asked: Qt's own must not follow it.
        answer_ = answer;
        setOption(QFileDialog::DontConfirmOverwrite, true);
        QFileDialog::accept();
        setOption(QFileDialog::DontConfirmOverwrite, false);
        answer_.clear();
    }

    void done(int result) override {
        if (result == QDialog::Accepted && !hideWhenDone_) {
            return; // stays up for the next name
        }
        QFileDialog::done(result);
        showing_ = false;
        if (result != QDialog::Accepted) {
            events_->Cancelled();
        }
    }

private:
    bool hideWhenDone_;
    std::shared_ptr<DialogEvents> events_;
    std::atomic<bool>& showing_; // the Impl's, which owns this widget
    QString answer_;             // the button chosen, while accept passes the name on
};

} // namespace

// The widget is made on the first Show and lives on the GUI thread, where every task below
// runs. Tasks hold the Impl, so it outlives the last of them.
struct SaveDialog::Impl {
    std::string startFolder;
    bool modal = false;
    bool hideWhenDone = true;
    std::shared_ptr<DialogEvents> events;
    std::atomic<bool> showing{false};
    std::unique_ptr<SaveDialogWidget> dialog; // GUI thread only
};

SaveDialog::SaveDialog(const std::string& startFolder, bool modal, bool hideWhenDone,
                       Callbacks callbacks)
    : impl_(std::make_shared<Impl>()) {
    impl_->startFolder = startFolder;
    impl_->modal = modal;
    impl_->hideWhenDone = hideWhenDone;
    impl_->events = std::make_shared<DialogEvents>(std::move(callbacks));
}

SaveDialog::~SaveDialog() {
    impl_->events->Disconnect();
    loop::Post([impl = impl_] { impl->dialog.reset(); });
}

void SaveDialog::Show() {
    impl_->showing = true;
    loop::Post([impl = impl_] {
        if (!impl->dialog) {
            impl->dialog = std::make_unique<SaveDialogWidget>(
                impl->startFolder, impl->modal, impl->hideWhenDone, impl->events, impl->showing);
        }
        if (impl->dialog->isVisible()) {
            impl->dialog->raise();
            impl->dialog->activateWindow();
        } else {
            impl->dialog->show(); // no nested event loop: the answer comes through done()
        }
        impl->showing = true;
    });
}

void SaveDialog::Hide() {
    impl_->showing = false;
    loop::Post([impl = impl_] {
        if (impl->dialog && impl->dialog->isVisible()) {
            impl->dialog->reject(); // as the Cancel button does
        }
    });
}

bool SaveDialog::IsShowing() const {
    return impl_->showing;
}

} // namespace display
