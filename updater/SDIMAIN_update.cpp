// The update command of the main window.
#include "updater/SDIMAIN.h"

// Bound to TB_Write, N2 (Ctrl+U) and MnProgram (F9). The update sequence itself is built
// on the reader detection and the boot programmer and is added with them.
void TRXProgAppForm::TB_WriteClick()
{
    AddLog(QStringLiteral("アップデートはまだ実行できません"), 1);
}
