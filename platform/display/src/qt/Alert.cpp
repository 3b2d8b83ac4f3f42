// SPDX-License-Identifier: GPL-3.0-or-later
// The display's message box, on Qt: a modal QMessageBox that deletes itself once closed.
#include <QMessageBox>

#include "Display.h"
#include "Tags.h"

namespace display::alert {

void Show(const std::string& title, const std::string& text, std::function<void()> dismissed) {
    loop::Post([title, text, dismissed = std::move(dismissed)] {
        auto* box = new QMessageBox(QMessageBox::Warning, QString::fromStdString(title),
                                    QString::fromStdString(text), QMessageBox::Ok);
        box->setProperty(tags::kKind, tags::kAlert);
        box->setProperty(tags::kSerial, tags::NextSerial());
        box->setTextFormat(Qt::PlainText); // file names show as typed
        box->setWindowModality(Qt::ApplicationModal);
        box->setAttribute(Qt::WA_DeleteOnClose);
        QObject::connect(box, &QMessageBox::finished, box, [dismissed] {
            if (dismissed) {
                dismissed();
            }
        });
        box->show();
    });
}

} // namespace display::alert
