// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once
// The service terms, shown from the installer's first page.

#include <QDialog>

#include <memory>

namespace Ui {
class FrmService;
}

class TFrmService : public QDialog {
    Q_OBJECT
public:
    explicit TFrmService(QWidget *parent = nullptr);
    ~TFrmService() override;

private:
    std::unique_ptr<Ui::FrmService> ui;
};
