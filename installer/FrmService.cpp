// SPDX-License-Identifier: GPL-2.0-or-later
#include "FrmService.h"

#include "ui_FrmService.h"

TFrmService::TFrmService(QWidget *parent) : QDialog(parent), ui(std::make_unique<Ui::FrmService>())
{
    ui->setupUi(this);
    // Fixes the dialog at 456 by 250 pixels; the user cannot resize it.
    setFixedSize(456, 250);
}

TFrmService::~TFrmService() = default;
