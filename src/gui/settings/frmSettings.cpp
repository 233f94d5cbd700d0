/*
 * The settings dialog: it builds two tab pages of controls placed in twips, fills them from the
 * stored settings and the open main window, and on OK writes them back and applies the fonts and
 * layout to that window. The constructor sets the file-level layoutScale before any Place call,
 * creates and names every control, connects the buttons and then calls LoadSettings, so every
 * control exists before it is filled. SelectTab shows one page and marks its button, and
 * paintEvent draws the tab edges on the dialog itself. OK checks both typed sizes through ReadSize
 * before it stores anything. OK, reject and the Profiles button each defer to an operation that is
 * still running.
 */
#include "gui/settings/frmSettings.h"

#include "core/base/AppState.h"
#include "core/base/EventPump.h"
#include "core/base/FileParts.h"
#include "core/base/MessageBox.h"
#include "core/base/Operation.h"
#include "core/base/Settings.h"
#include "core/base/StatusText.h"
#include "core/list/AddressCount.h"
#include "core/mail/Logon.h"
#include "core/mail/Mail.h"
#include "core/mail/Profiles.h"
#include "gui/base/DialogHelpers.h"
#include "gui/base/MainWorkspace.h"
#include "gui/base/clsCommonDialog.h"
#include "gui/compose/MessageEditor.h"
#include "gui/mail/frmProfiles.h"
#include "gui/help/ContextHelp.h"

#include <QCheckBox>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <algorithm>
#include <cmath>
#include <qdrawutil.h>

namespace {

// The layout in twips was drawn for a narrower font than most desktops
// have: it grows in proportion when the longest text would not fit.
double layoutScale = 1.0;

// Places a control at a position given in twips, with its natural height
// unless one is given.
void Place(QWidget* w, int left, int top, int width = 0, int height = 0) {
    // A zero width or height takes the control's size hint unscaled; given sizes and the position
    // are multiplied by layoutScale, e.g. left 216 at scale 1.2 becomes TwipsToPixelsX(259.2).
    const QSize hint = w->sizeHint();
    const double k = layoutScale;
    const int pw = width > 0 ? TwipsToPixelsX(width * k) : hint.width();
    const int ph = height > 0 ? TwipsToPixelsY(height * k) : hint.height();
    w->setGeometry(TwipsToPixelsX(left * k), TwipsToPixelsY(top * k), pw, ph);
}

// The sizes offered in both size boxes; the boxes are editable, so other values can be typed and
// ReadSize checks them.
const QStringList kSizes = {
    QStringLiteral("8"),  QStringLiteral("9"),  QStringLiteral("10"), QStringLiteral("11"),
    QStringLiteral("12"), QStringLiteral("14"), QStringLiteral("16"), QStringLiteral("18"),
    QStringLiteral("20"), QStringLiteral("22"), QStringLiteral("24"), QStringLiteral("26"),
    QStringLiteral("28"), QStringLiteral("36"), QStringLiteral("48"), QStringLiteral("72")};

// QString::number uses six significant digits, so 10.5 shows as "10.5" and 9.0 as "9".
QString SizeText(double points) {
    return QString::number(points);
}

} // namespace

// ---- tab buttons ----

SettingsTabButton::SettingsTabButton(const QString& tag, QWidget* parent)
    : QWidget(parent), tag_(tag) {
    // The tag is the only text the button has, so it also serves as the accessible name.
    setAccessibleName(tag);
}

void SettingsTabButton::SetSelected(bool selected) {
    // Repaint, because TextOrigin moves the label when the selection changes.
    selected_ = selected;
    update();
}

QPoint SettingsTabButton::TextOrigin() const {
    // Centres the label vertically with the parent's font height, e.g. height 20 and text height
    // 13 give top 3, or (5, 4) when selected.
    const int textHeight = parentWidget()->fontMetrics().height();
    const int top = (height() - textHeight) / 2;
    return selected_ ? QPoint(5, top + 1) : QPoint(3, top);
}

void SettingsTabButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // Only the face and label are drawn here; the raised or sunken edge comes from
    // frmSettings::paintEvent, one pixel outside this widget.
    p.fillRect(rect(), palette().button());
    p.setFont(parentWidget()->font());
    p.setPen(palette().buttonText().color());
    const QPoint o = TextOrigin();
    p.drawText(QRect(o.x(), o.y(), width() - o.x(), fontMetrics().height()),
               Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, tag_);
}

void SettingsTabButton::mousePressEvent(QMouseEvent* event) {
    // Fires on press, not release, and for any mouse button.
    QWidget::mousePressEvent(event);
    Q_EMIT clicked();
}

LazyFontCombo::LazyFontCombo(QWidget* parent) : QComboBox(parent) {
    // Typed face names stay in the edit text but are never added to the list.
    setEditable(true);
    setInsertPolicy(QComboBox::NoInsert);
}

// The installed fonts, sorted by name, the first time the list drops down.
void LazyFontCombo::showPopup() {
    // The flag is set at the start so the fill runs only once; the current text is saved because
    // clear() empties the edit text.
    if (!filled_) {
        filled_ = true;
        const QString current = currentText();
        // Duplicates are removed and the names sorted ignoring case.
        QStringList families = QFontDatabase::families();
        families.removeDuplicates();
        std::sort(families.begin(), families.end(), [](const QString& a, const QString& b) {
            return a.compare(b, Qt::CaseInsensitive) < 0;
        });
        clear();
        addItems(families);
        // MatchFixedString matches ignoring case; setEditText then restores exactly what was
        // typed, even when the matched item differs in case.
        const int i = findText(current, Qt::MatchFixedString);
        if (i >= 0)
            setCurrentIndex(i);
        setEditText(current);
    }
    QComboBox::showPopup();
}

// ---- the dialog ----

frmSettings::frmSettings(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("frmSettings"));
    setWindowTitle(tr("Settings"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowCloseButtonHint);
    // Context help for the dialog as a whole, shown as a window.
    InstallContextHelp(this, 4, HelpShow::Window);
    // The layout in twips is made for an 8-point dialog font.
    QFont dialogFont = font();
    // Set before the probe below is made, so the probe measures with the same 8-point font the
    // controls inherit.
    dialogFont.setPointSizeF(8);
    setFont(dialogFont);
    {
        // The longest text, in the width its check box gets below.
        QCheckBox probe(tr("Filter duplicate addresses when loading or importing addresses."),
                        this);
        // 5460 twips is the width chkLoadDuplicates gets further down. Example: a 400-pixel hint
        // in 364 pixels gives 400/364 + 0.01 ≈ 1.109; the scale never goes below 1.0.
        const double room = TwipsToPixelsX(5460);
        layoutScale = std::max(1.0, probe.sizeHint().width() / room + 0.01);
    }
    // The dialog's size grows with layoutScale.
    setFixedSize(TwipsToPixelsX(5955 * layoutScale), TwipsToPixelsY(3780 * layoutScale));

    // The tabs use indexes 1 and 2; element 0 of both arrays stays null.
    for (int i = 1; i <= 2; ++i) {
        btnSettingsTab[size_t(i)] =
            new SettingsTabButton(i == 1 ? tr("General") : tr("Mail"), this);
        btnSettingsTab[size_t(i)]->setObjectName(QStringLiteral("btnSettingsTab%1").arg(i));
        Place(btnSettingsTab[size_t(i)], i == 1 ? 168 : 975, 156, 750, 280);
        connect(btnSettingsTab[size_t(i)], &SettingsTabButton::clicked, this,
                [this, i] { SelectTab(i); });
        picSettingsTab[size_t(i)] = new QWidget(this);
        picSettingsTab[size_t(i)]->setObjectName(QStringLiteral("picSettingsTab%1").arg(i));
        // Both pages share one rectangle; SelectTab keeps just one of them visible.
        Place(picSettingsTab[size_t(i)], 120, 480, 5760, 2790);
    }

    // General
    QWidget* general = picSettingsTab[1];
    fraGeneral = new QGroupBox(tr("General Settings"), general);
    Place(fraGeneral, 0, 0, 5760, 2790);
    chkLoadDuplicates = new QCheckBox(
        tr("Filter duplicate addresses when loading or importing addresses."), fraGeneral);
    Place(chkLoadDuplicates, 216, 360, 5460);
    lblAddressFont = new QLabel(tr("Address Font:"), fraGeneral);
    Place(lblAddressFont, 216, 828, 1250);
    cboAddressFonts = new LazyFontCombo(fraGeneral);
    Place(cboAddressFonts, 1476, 780, 2520);
    lblAddressSize = new QLabel(tr("Size:"), fraGeneral);
    Place(lblAddressSize, 4116, 828, 500);
    cboAddressFontSize = new QComboBox(fraGeneral);
    Place(cboAddressFontSize, 4644, 780, 900);
    lblMessageFont = new QLabel(tr("Message Font:"), fraGeneral);
    Place(lblMessageFont, 216, 1284, 1250);
    cboMessageFonts = new LazyFontCombo(fraGeneral);
    Place(cboMessageFonts, 1476, 1236, 2520);
    lblMessageSize = new QLabel(tr("Size:"), fraGeneral);
    Place(lblMessageSize, 4116, 1284, 500);
    cboMessageFontSize = new QComboBox(fraGeneral);
    Place(cboMessageFontSize, 4644, 1236, 900);
    for (QComboBox* box : {cboAddressFontSize, cboMessageFontSize}) {
        box->setEditable(true);
        box->setInsertPolicy(QComboBox::NoInsert);
        box->addItems(kSizes);
    }
    chkToolTips = new QCheckBox(tr("Show tool tips on toolbar"), fraGeneral);
    Place(chkToolTips, 216, 1716);
    chkLargeIcons = new QCheckBox(tr("Large icons"), fraGeneral);
    Place(chkLargeIcons, 216, 2112);

    // Mail
    QWidget* mail = picSettingsTab[2];
    fraMail = new QGroupBox(tr("Mail Settings"), mail);
    Place(fraMail, 0, 0, 5760, 2790);
    chkSendNow = new QCheckBox(tr("Send mail immediately."), fraMail);
    Place(chkSendNow, 216, 360);
    Label1 = new QLabel(tr("Set importance:"), fraMail);
    Place(Label1, 216, 828, 1300);
    cboImportance = new QComboBox(fraMail);
    cboImportance->addItems({tr("Low"), tr("Normal"), tr("High")});
    // A stored importance the box cannot show leaves it at Normal, so OK
    // always stores one of the three.
    cboImportance->setCurrentIndex(1);
    Place(cboImportance, 1560, 780, 1500);
    optMailProfile[0] = new QRadioButton(tr("Use default mail profile"), fraMail);
    Place(optMailProfile[0], 216, 1245);
    optMailProfile[1] = new QRadioButton(tr("Prompt for a profile to be used."), fraMail);
    Place(optMailProfile[1], 2565, 1245);
    lblSignature = new QLabel(tr("Signature file:"), fraMail);
    Place(lblSignature, 210, 1695, 1300);
    txtSignature = new QLineEdit(fraMail);
    Place(txtSignature, 1560, 1635, 3940, 285);
    cmdBrowse = new QPushButton(tr("&Browse..."), fraMail);
    Place(cmdBrowse, 4590, 2055, 910);
    // Not auto-default, so Enter in the signature box still presses OK.
    cmdBrowse->setAutoDefault(false);
    // The way into the mail profiles, beside the signature's Browse button.
    cmdProfiles = new QPushButton(tr("Mail &Profiles..."), fraMail);
    Place(cmdProfiles, 210, 2055);
    cmdProfiles->setAutoDefault(false);

    cmdOK = new QPushButton(tr("OK"), this);
    Place(cmdOK, 3300, 3312, 1215, 345);
    cmdOK->setDefault(true);
    cmdCancel = new QPushButton(tr("&Cancel"), this);
    Place(cmdCancel, 4620, 3312, 1215, 345);
    cmdCancel->setAutoDefault(false);

    // This list and names below must keep the same order, matched by index; the loop bound comes
    // from this list. HelpTopicOf looks controls up by these names, so renaming one loses its help
    // topic.
    const QList<QWidget*> named = {chkLoadDuplicates,
                                   lblAddressFont,
                                   cboAddressFonts,
                                   lblAddressSize,
                                   cboAddressFontSize,
                                   lblMessageFont,
                                   cboMessageFonts,
                                   lblMessageSize,
                                   cboMessageFontSize,
                                   chkToolTips,
                                   chkLargeIcons,
                                   chkSendNow,
                                   Label1,
                                   cboImportance,
                                   optMailProfile[0],
                                   optMailProfile[1],
                                   lblSignature,
                                   txtSignature,
                                   cmdBrowse,
                                   cmdProfiles,
                                   cmdOK,
                                   cmdCancel};
    const char* names[] = {"chkLoadDuplicates",
                           "lblAddressFont",
                           "cboAddressFonts",
                           "lblAddressSize",
                           "cboAddressFontSize",
                           "lblMessageFont",
                           "cboMessageFonts",
                           "lblMessageSize",
                           "cboMessageFontSize",
                           "chkToolTips",
                           "chkLargeIcons",
                           "chkSendNow",
                           "Label1",
                           "cboImportance",
                           "optMailProfile0",
                           "optMailProfile1",
                           "lblSignature",
                           "txtSignature",
                           "cmdBrowse",
                           "cmdProfiles",
                           "cmdOK",
                           "cmdCancel"};
    for (qsizetype i = 0; i < named.size(); ++i) {
        named[i]->setObjectName(QLatin1String(names[i]));
        // A right-click on a setting shows its help topic as a pop-up.
        if (const int topic = HelpTopicOf(named[i]))
            InstallControlHelp(named[i], topic, HelpShow::Popup);
    }

    connect(cmdBrowse, &QPushButton::clicked, this, &frmSettings::Browse);
    connect(cmdOK, &QPushButton::clicked, this, &frmSettings::OK);
    connect(cmdCancel, &QPushButton::clicked, this, &frmSettings::reject);
    // Ignored while an operation runs. Edits the profile of the logged-on session, or the default
    // profile once the profiles file has been made sure of.
    connect(cmdProfiles, &QPushButton::clicked, this, [this] {
        if (OperationBusy())
            return;
        const MailSessionPtr& session = MailSession();
        QString name = session && session->LoggedOn() ? session->ProfileName() : QString();
        if (name.isEmpty()) {
            EnsureProfilesFile();
            name = DefaultProfileName();
        }
        // A non-empty result is taken to mean the profile was saved.
        const QString saved = EditMailProfile(this, name);
        // The session picks up the changed profile at its next logon.
        if (!saved.isEmpty() && session && session->LoggedOn() && session->ProfileName() == name)
            LogoffMailSession();
        // Puts the dialog's own status text back after the profiles dialog.
        SetStatusText(tr("Customize program settings."));
    });

    // Runs last, once every control exists.
    LoadSettings();
}

void frmSettings::LoadSettings() {
    using Key = Settings::Key;
    const Settings& settings = AppSettings();
    // Centred before it is shown; exec comes later, in SettingsCommand.
    CenterForm(this);
    chkLoadDuplicates->setChecked(settings.Flag(Key::Dups, 1));
    chkLargeIcons->setChecked(settings.Flag(Key::Icons, 0));
    chkToolTips->setChecked(settings.Flag(Key::Tips, 1));
    txtSignature->setText(settings.Text(Key::Sig));

    QFont listFont, bodyFont;
    // With the main window open its current fonts are shown; otherwise the stored face, with the
    // stored size only when it is positive.
    if (MainWorkspace* form = Workspace()) {
        listFont = form->AddressView()->font();
        bodyFont = form->BodyBox()->font();
    } else {
        listFont = QFont(settings.Text(Key::AFont));
        bodyFont = QFont(settings.Text(Key::MFont));
        if (settings.Decimal(Key::AFontSize) > 0)
            listFont.setPointSizeF(settings.Decimal(Key::AFontSize));
        if (settings.Decimal(Key::MFontSize) > 0)
            bodyFont.setPointSizeF(settings.Decimal(Key::MFontSize));
    }
    // The face the window draws with: a stored face that is not installed
    // is drawn with another one, and that one is shown.
    shownListFace_ = QFontInfo(listFont).family();
    shownBodyFace_ = QFontInfo(bodyFont).family();
    cboAddressFonts->setEditText(shownListFace_);
    // The size boxes take the font's point size as text, e.g. 8.0 shows as "8".
    cboAddressFontSize->setEditText(SizeText(listFont.pointSizeF()));
    cboMessageFonts->setEditText(shownBodyFace_);
    cboMessageFontSize->setEditText(SizeText(bodyFont.pointSizeF()));

    SetStatusText(tr("Customize program settings."));
    // The dialog always opens on General.
    SelectTab(1);

    const int urgency = settings.Number(Key::Urgency);
    // A stored value outside 0 to 2 leaves the Normal set in the constructor.
    if (urgency >= 0 && urgency <= 2)
        cboImportance->setCurrentIndex(urgency);
    chkSendNow->setChecked(settings.Flag(Key::SendNow));
    // Any stored text other than exactly "Default", an empty one included, selects the prompt
    // option.
    const bool useDefault = settings.Text(Key::Profile) == QLatin1String("Default");
    optMailProfile[0]->setChecked(useDefault);
    optMailProfile[1]->setChecked(!useDefault);
}

QRect frmSettings::TabRect(int tab) const {
    const QRect g = btnSettingsTab[size_t(tab)]->geometry();
    // One pixel outside the button on each side, so the edge drawn on the dialog is not hidden by
    // the child widget.
    return QRect(QPoint(g.left() - 1, g.top() - 1), QPoint(g.right() + 1, g.bottom() + 1));
}

frmSettings::TabEdge frmSettings::EdgeOf(int tab) const {
    return tab == selectedTab_ ? TabEdge::Sunken : TabEdge::Raised;
}

void frmSettings::SelectTab(int tab) {
    // There is no range check: a value other than 1 or 2 hides both pages and unmarks both
    // buttons.
    selectedTab_ = tab;
    for (int i = 1; i <= 2; ++i) {
        picSettingsTab[size_t(i)]->setVisible(i == tab);
        btnSettingsTab[size_t(i)]->SetSelected(i == tab);
    }
    // Repaints the dialog so paintEvent redraws both edges for the new selection.
    update();
}

void frmSettings::paintEvent(QPaintEvent* event) {
    // The base dialog is painted first; the tab edges are then drawn on top of it.
    QDialog::paintEvent(event);
    QPainter p(this);
    const QPalette& pal = palette();
    for (int i = 1; i <= 2; ++i) {
        const QRect r = TabRect(i);
        if (EdgeOf(i) == TabEdge::Sunken) {
            // Outer and inner sunken borders.
            qDrawWinPanel(&p, r, pal, true);
        } else {
            // A raised inner border only: light above and left, shadow below and right.
            p.setPen(pal.light().color());
            p.drawLine(r.topLeft(), r.topRight());
            p.drawLine(r.topLeft(), r.bottomLeft());
            p.setPen(pal.mid().color());
            p.drawLine(r.bottomLeft(), r.bottomRight());
            p.drawLine(r.topRight(), r.bottomRight());
        }
    }
}

int frmSettings::HelpTopicOf(const QWidget* control) {
    static const QHash<QString, int> topics = {
        {QStringLiteral("chkLoadDuplicates"), 16},
        {QStringLiteral("cmdBrowse"), 19},
        {QStringLiteral("lblSignature"), 19},
        {QStringLiteral("lblAddressFont"), 22},
        {QStringLiteral("lblAddressSize"), 22},
        {QStringLiteral("lblMessageFont"), 22},
        {QStringLiteral("lblMessageSize"), 22},
        {QStringLiteral("chkLargeIcons"), 23},
        {QStringLiteral("chkToolTips"), 24},
        {QStringLiteral("chkSendNow"), 36},
        {QStringLiteral("Label1"), 37},
        {QStringLiteral("optMailProfile0"), 38},
        {QStringLiteral("optMailProfile1"), 38},
    };
    // A null control, or a name missing from the table, gives 0, and the constructor then installs
    // no help for it.
    return control ? topics.value(control->objectName(), 0) : 0;
}

void frmSettings::Browse() {
    clsCommonDialog dialog;
    const QString current = txtSignature->text();
    // An existing path splits into the file name and the folder the open dialog starts in.
    if (!current.isEmpty()) {
        dialog.FileName = GetFilePart(current);
        dialog.InitDir = GetFolderPart(current);
    }
    dialog.CancelError = true;
    dialog.Filter = kTextFileFilter;
    dialog.DefaultExt = QStringLiteral("*.txt");
    dialog.DialogTitle = tr("Open Signature File");
    dialog.flags = kOpenTextFileFlags;
    dialog.ShowOpen();
    // Only a return of 1 takes the chosen file; otherwise the box keeps its text.
    if (dialog.APIReturn() == 1)
        txtSignature->setText(dialog.FileName);
}

bool frmSettings::ReadSize(QComboBox* box, double* size, bool* given) {
    // Empty after trimming means "not given": it returns true and leaves *size untouched.
    const QString text = box->currentText().trimmed();
    *given = !text.isEmpty();
    if (!*given)
        return true;
    bool ok = false;
    const double value = text.toDouble(&ok);
    // Refuses text that is not a number, infinities, NaN, zero and negatives; the General tab is
    // brought forward so the user sees the box that was refused.
    if (!ok || !std::isfinite(value) || value <= 0) {
        if (picSettingsTab[1]->isHidden())
            SelectTab(1);
        ShowMessageBox(tr("The font size must be a positive number, such as 8 or 10.5."),
                       MsgStyle::Exclamation);
        box->setFocus();
        box->lineEdit()->selectAll();
        return false;
    }
    *size = std::min(value, kMaxFontSize);
    return true;
}

void frmSettings::OK() {
    // Nothing is stored while the operation runs; the dialog stays open.
    if (OperationBusy())
        return; // the edited profile's session is still logging off
    using Key = Settings::Key;
    // Sizes are checked first, so that a refused one stores nothing.
    double listSize = 0, bodySize = 0;
    bool listSizeGiven = false, bodySizeGiven = false;
    // Short-circuit: the message size is not read when the address size is refused, and only one
    // message is shown.
    if (!ReadSize(cboAddressFontSize, &listSize, &listSizeGiven) ||
        !ReadSize(cboMessageFontSize, &bodySize, &bodySizeGiven))
        return;

    Settings& settings = AppSettings();
    settings.SetFlag(Key::Dups, chkLoadDuplicates->isChecked());
    settings.SetFlag(Key::Icons, chkLargeIcons->isChecked());
    settings.SetFlag(Key::Tips, chkToolTips->isChecked());
    // The index is always 0, 1 or 2, matching the range LoadSettings accepts.
    settings.SetNumber(Key::Urgency, cboImportance->currentIndex());
    settings.SetFlag(Key::SendNow, chkSendNow->isChecked());
    settings.SetText(Key::Profile, optMailProfile[0]->isChecked() ? QStringLiteral("Default")
                                                                  : QStringLiteral("Prompt"));
    settings.SetText(Key::Sig, txtSignature->text());

    MainWorkspace* form = Workspace();
    // Without a widget only the setting is stored; an empty face or a non-positive size leaves
    // that part of the font alone.
    auto apply = [](QWidget* w, const QString& face, double size) {
        if (!w)
            return;
        QFont f = w->font();
        if (!face.isEmpty())
            f.setFamily(face);
        if (size > 0)
            f.setPointSizeF(size);
        w->setFont(f);
    };
    // Both stay null when no main window is open.
    QWidget* list = form ? static_cast<QWidget*>(form->AddressView()) : nullptr;
    QWidget* body = form ? static_cast<QWidget*>(form->BodyBox()) : nullptr;
    // A face left as shown keeps the stored setting, also when that names
    // a face this desktop does not have; an empty box changes nothing.
    auto storeFace = [&](const QComboBox* box, const QString& shown, Key key, QWidget* w) {
        const QString face = box->currentText().trimmed();
        if (face.isEmpty())
            return;
        if (face == shown) {
            // Writes back the stored face, so the face the window substituted for it is never
            // stored in its place.
            settings.SetText(key, settings.Text(key));
            return;
        }
        apply(w, face, 0);
        settings.SetText(key, face);
    };
    storeFace(cboAddressFonts, shownListFace_, Key::AFont, list);
    storeFace(cboMessageFonts, shownBodyFace_, Key::MFont, body);
    // Sizes are applied after the faces, so apply starts from a font that already has the new
    // face.
    if (listSizeGiven) {
        apply(list, QString(), listSize);
        settings.SetDecimal(Key::AFontSize, listSize);
    }
    if (bodySizeGiven) {
        apply(body, QString(), bodySize);
        settings.SetDecimal(Key::MFontSize, bodySize);
    }

    // The toolbar takes the icon size: the window is laid out again while
    // it does not draw.
    if (form) {
        QWidget* window = form->Window();
        // The icon size is picked up by LayoutPass; updates stay off during it and the window is
        // repainted once afterwards.
        window->setUpdatesEnabled(false);
        form->LayoutPass();
        window->setUpdatesEnabled(true);
        window->update();
    }

    // Tells the caller the dialog was not cancelled before it closes.
    App().DialogCancelled = false;
    accept();
}

void frmSettings::reject() {
    // While the edited profile's session logs off, Esc (or the close box)
    // asks that to stop, as Esc in the main window would; the dialog stays.
    if (OperationBusy()) {
        App().CancelRequested = true;
        return;
    }
    // Marks the dialog as cancelled before it closes.
    App().DialogCancelled = true;
    QDialog::reject();
}

void SettingsCommand() {
    // Shows the loading text and the wait cursor; DoEvents lets them paint before the dialog is
    // built.
    SetStatusText(QObject::tr("Loading current settings..."));
    WaitCursor wait;
    DoEvents();
    // Building the dialog loads the settings, under the wait cursor; the cursor is restored before
    // the dialog runs.
    frmSettings dialog(DialogOwner());
    wait.Restore();
    DoEvents();
    dialog.exec();
    // Refreshes the address count after the dialog closes, whether it was accepted or cancelled.
    ShowAddressCount();
}
