#pragma once
// The outcome of the last update on the main window: a large OK (blue) or NG (red), the ROM
// and chip versions before and after, and the seconds the update took; after NG also the step
// it stopped at, its cause and the first thing to do. It stays until the next update starts.
#include <QFrame>
#include <QString>

class QLabel;

struct TUpdateOutcome {
    bool ok = false;
    QString romBefore;  // empty: not known (rewrite mode asks nothing before the write)
    QString romAfter;   // empty: not read
    QString chipBefore;
    QString chipAfter;
    double seconds = 0.0;
    // NG: where it stopped, why (in Japanese) and the first thing to do, kept after its box.
    QString failedStep;
    QString cause;
    QString firstAdvice;
};

// The Japanese line of a cause named in both languages (the first line that is not ASCII
// alone), else its first line.
QString JapaneseCauseLine(const QString& cause);

// "2.05R231 → 2.10R231"; an unknown version shows as "－".
QString VersionChangeText(const QString& before, const QString& after);

class TResultPanel : public QFrame {
    Q_OBJECT
public:
    explicit TResultPanel(QWidget* parent = nullptr);

    void ShowOutcome(const TUpdateOutcome& outcome);
    // Empty and hidden: an update has started.
    void Clear();

    QLabel* LBVerdict;
    QLabel* LBRom;
    QLabel* LBChip;
    QLabel* LBSeconds;
    QLabel* LBFailedStep;
    QLabel* LBCause;
    QLabel* LBAdvice;
};
