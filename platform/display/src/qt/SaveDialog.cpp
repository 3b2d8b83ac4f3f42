// SPDX-License-Identifier: GPL-3.0-or-later
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QShowEvent>
#include <atomic>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "Display.h"
#include "Events.h"
#include "Naming.h"
#include "Tags.h"

namespace display {

namespace {

std::string Encoded(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// The labels with a mnemonic each: the first letter not taken by a button before it.
std::vector<QString> WithMnemonics(const std::vector<std::string>& labels) {
    std::vector<QString> marked;
    QString taken;
    for (const std::string& label : labels) {
        QString text = QString::fromStdString(label);
        text.replace(QLatin1Char('&'), QStringLiteral("&&"));
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar letter = text[i].toLower();
            if (letter.isLetter() && !taken.contains(letter)) {
                taken += letter;
                text.insert(i, QLatin1Char('&'));
                break;
            }
        }
        marked.push_back(text);
    }
    return marked;
}

// The folder of a path that cannot be saved to, and why; nothing when the path's folder is
// there. path is absolute.
std::optional<QString> UnusableFolder(const QFileInfo& path) {
    QFileInfo folder(path.absolutePath());
    if (folder.isDir()) {
        return std::nullopt;
    }
    // Up to the first entry that is there: the folder below it is the one missing.
    QFileInfo missing = folder;
    while (!folder.exists() && !folder.isRoot()) {
        missing = folder;
        folder = QFileInfo(folder.absolutePath());
    }
    const QString name = QDir::toNativeSeparators(path.fileName());
    if (!folder.isDir()) {
        return QObject::tr("\u201c%1\u201d is not a folder, so \u201c%2\u201d cannot be "
                           "saved in it.\nChoose a folder that is there.")
            .arg(QDir::toNativeSeparators(folder.absoluteFilePath()), name);
    }
    return QObject::tr("There is no folder \u201c%1\u201d in \u201c%2\u201d, so "
                       "\u201c%3\u201d cannot be saved there.\nChoose a folder that is "
                       "there, or make it first with the dialog's new folder button.")
        .arg(missing.fileName(), QDir::toNativeSeparators(folder.absoluteFilePath()), name);
}

// Qt's own widget-based dialog, the same on every platform and under tests. It reports a
// confirmed name (after the question whether to replace an existing file, or the caller's
// question in its place) and a cancel. Its questions are boxes that wait for their answer
// without an event loop of their own: the program may end while one is up, and its end
// destroys the dialog with the box, with no nested loop left to return into either.
class SaveDialogWidget : public QFileDialog {
public:
    SaveDialogWidget(const std::string& startFolder, bool modal, bool hideWhenDone,
                     std::shared_ptr<DialogEvents> events, std::atomic<bool>& showing)
        : hideWhenDone_(hideWhenDone), events_(std::move(events)), showing_(showing) {
        setOption(QFileDialog::DontUseNativeDialog);
        // The dialog asks its own question before replacing a file, in a box that does not
        // block; Qt's would.
        setOption(QFileDialog::DontConfirmOverwrite);
        setAcceptMode(QFileDialog::AcceptSave);
        setFileMode(QFileDialog::AnyFile);
        setDirectory(startFolder.empty() ? QDir::currentPath()
                                         : QFile::decodeName(startFolder.c_str()));
        if (modal) {
            setWindowModality(Qt::ApplicationModal);
        }
        setProperty(tags::kKind, tags::kSaveDialog);
        setProperty(tags::kSerial, tags::NextSerial());
        connect(this, &QFileDialog::directoryEntered, this, [this] { Propose(); });
        // The name as typed, resolved against the folder shown.
        connect(this, &QFileDialog::fileSelected, this, [this](const QString& path) {
            const QFileInfo info(path);
            if (answer_.empty()) {
                events_->Saved(Encoded(info.absolutePath()), Encoded(info.fileName()));
            } else {
                events_->Answered(Encoded(info.absolutePath()), Encoded(info.fileName()), answer_);
            }
        });
    }

    void SetNaming(const SaveDialog::Naming& naming) {
        naming_ = naming;
        QStringList filters;
        for (const std::string& filter : Filters(naming)) {
            filters << QString::fromStdString(filter);
        }
        setNameFilters(filters);
        // Qt gives the suffix to a name with no '.' in it, as WithSuffix does.
        setDefaultSuffix(QString::fromStdString(naming.suffix));
        Propose();
    }

    void accept() override {
        if (asking_ != nullptr) {
            asking_->raise();
            return;
        }
        const QStringList chosen = selectedFiles();
        const QFileInfo info(chosen.isEmpty() ? QString() : chosen.first());
        if (chosen.isEmpty() || info.isDir()) {
            QFileDialog::accept(); // Qt enters a folder, and takes no empty name
            return;
        }
        if (const std::optional<QString> unusable = UnusableFolder(info)) {
            Ask(QMessageBox::Warning, {unusable->toStdString(), {"OK"}, "OK"},
                [](const std::string&) {});
            return;
        }
        if (!info.exists()) {
            Take({});
            return;
        }
        if (auto question =
                events_->Existing(Encoded(info.absolutePath()), Encoded(info.fileName()))) {
            Ask(QMessageBox::Question, *question, [this](const std::string& answer) {
                if (!answer.empty()) {
                    Take(answer);
                }
            });
            return;
        }
        const SaveDialog::Question replace{
            tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()).toStdString(),
            {"Yes", "No"},
            "No"};
        Ask(QMessageBox::Warning, replace, [this](const std::string& answer) {
            if (answer == "Yes") {
                Take({}); // a plain save: only a caller's question has an answer to pass on
            }
        });
    }

    void done(int result) override {
        if (result == QDialog::Accepted && !hideWhenDone_) {
            return; // stays up for the next name
        }
        if (asking_ != nullptr) {
            asking_->reject(); // a question about a name that is no longer being saved
        }
        QFileDialog::done(result);
        showing_ = false;
        if (result != QDialog::Accepted) {
            events_->Cancelled();
        }
    }

protected:
    void showEvent(QShowEvent* event) override {
        QFileDialog::showEvent(event);
        Propose(); // a name proposed before may have been taken since
    }

private:
    QLineEdit* NameField() const { return findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

    // Proposes the first free name in the folder shown, unless the user typed one; selected,
    // so that typing replaces it.
    void Propose() {
        QLineEdit* field = NameField();
        const QString name =
            QString::fromStdString(ProposedName(Encoded(directory().absolutePath()), naming_));
        if (field == nullptr || name.isEmpty() ||
            (!field->text().isEmpty() && field->text() != proposed_)) {
            return;
        }
        proposed_ = name;
        field->setText(name);
        field->selectAll();
    }

    // Saves the name selected, passing answer on (empty: none).
    void Take(const std::string& answer) {
        answer_ = answer;
        QFileDialog::accept();
        answer_.clear();
    }

    // Shows question in a box over the dialog and returns at once; then gets the button
    // chosen, or empty for the last one (and for Escape or closing the box), which cancels.
    void Ask(QMessageBox::Icon icon, const SaveDialog::Question& question,
             std::function<void(const std::string& answer)> then) {
        auto* box = new QMessageBox(icon, windowTitle(), QString::fromStdString(question.text),
                                    QMessageBox::NoButton, this);
        box->setObjectName(QString::fromLatin1(tags::kQuestion));
        box->setTextFormat(Qt::PlainText);
        const std::vector<QString> labels = WithMnemonics(question.buttons);
        std::vector<std::pair<QAbstractButton*, std::string>> answers;
        QPushButton* cancel = nullptr;
        QPushButton* preferred = nullptr;
        for (std::size_t i = 0; i < labels.size(); ++i) {
            const bool last = i + 1 == labels.size();
            QPushButton* button =
                box->addButton(labels[i], last ? QMessageBox::RejectRole : QMessageBox::AcceptRole);
            // Enter chooses the default button alone, whichever button has the focus.
            button->setAutoDefault(false);
            answers.emplace_back(button, last ? std::string() : question.buttons[i]);
            if (question.buttons[i] == question.defaultButton) {
                preferred = button;
            }
            cancel = button;
        }
        box->setDefaultButton(preferred != nullptr ? preferred : cancel);
        box->setEscapeButton(cancel);
        asking_ = box;
        connect(box, &QMessageBox::finished, this, [this, box, answers, then] {
            if (asking_ != box) {
                return; // answered already
            }
            asking_ = nullptr;
            box->deleteLater();
            std::string answer;
            for (const auto& [button, label] : answers) {
                if (button == box->clickedButton()) {
                    answer = label;
                }
            }
            then(answer);
        });
        box->open();
    }

    bool hideWhenDone_;
    std::shared_ptr<DialogEvents> events_;
    std::atomic<bool>& showing_;    // the Impl's, which owns this widget
    std::string answer_;            // the button chosen, while accept passes the name on
    QMessageBox* asking_ = nullptr; // the question up, a child of this dialog
    SaveDialog::Naming naming_;
    QString proposed_; // the name last proposed, while the field still holds it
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
    SaveDialog::Naming naming;                // GUI thread only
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

void SaveDialog::SetNaming(Naming naming) {
    loop::Post([impl = impl_, naming = std::move(naming)] {
        impl->naming = naming;
        if (impl->dialog) {
            impl->dialog->SetNaming(naming);
        }
    });
}

void SaveDialog::Show() {
    impl_->showing = true;
    loop::Post([impl = impl_] {
        if (!impl->dialog) {
            impl->dialog = std::make_unique<SaveDialogWidget>(
                impl->startFolder, impl->modal, impl->hideWhenDone, impl->events, impl->showing);
            impl->dialog->SetNaming(impl->naming);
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
