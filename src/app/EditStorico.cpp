/*
 * Builds the log wizard, a modal dialog of four pages over the LogWizard held by the
 * LogProjectEditor: the kind and name, the events, the frequency and total time with the stop
 * event, and the variables. Every entry, tick and button reports to the model, and then Refresh
 * redraws all widgets from the model's fields, choosing the page, visibility, red marks and
 * enabled buttons. refreshing_ stays set while the dialog writes its own widgets, so the signals
 * this raises are not sent back to the model. Each showing runs the model's FormShow and refills
 * the lists from its Offered variables.
 */
#include "EditStorico.h"

#include "app/VARP.h"
#include "app/ValueLabel.h"

#include <QApplication>
#include <QGridLayout>
#include <QHeaderView>
#include <QShowEvent>
#include <QVBoxLayout>

namespace k32 {

namespace {

// Indexed by time unit, years to seconds: one index gives a unit's caption and the object names of
// both of its entries.
const char* const kUnitCaptions[kTimeUnitCount] = {"Years", "Months", "Days", "Hours", "Minutes", "Seconds"};
const char* const kFrequencyEditNames[kTimeUnitCount] = {"Edit_Freq_Anni", "Edit_Freq_Mesi",   "Edit_Freq_Giorni",
                                                         "Edit_Freq_Ore",  "Edit_Freq_Minuti", "Edit_Freq_Secondi"};
const char* const kTotalEditNames[kTimeUnitCount] = {"Edit_Max_Anni_Rec", "Edit_Max_Mesi_Rec",
                                                     "Edit_Max_Giorni_Rec", "Edit_Max_Ore_Rec",
                                                     "Edit_Max_Minuti_Rec", "Edit_Max_Secondi_Rec"};
// What the figure beside the name is, for assistive technology.
constexpr char kCharactersLeftCaption[] = "Characters left";

// Builds an entry with its object name and accessible name; readOnly entries only show figures.
QLineEdit* Edit(const char* name, const QString& accessible, QWidget* parent, bool readOnly = false)
{
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setAccessibleName(accessible);
    e->setReadOnly(readOnly);
    return e;
}

QLabel* Label(const char* name, const QString& text, QWidget* parent)
{
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    return l;
}

// A list of the variables with a "Check" column; ticked rows hold "#".
QTableWidget* VariableList(const char* name, const QString& accessible, const QColor& colour, QWidget* parent)
{
    // Four columns: the description, the tick, and two hidden ones; FillLists puts the variable's
    // code in the third.
    auto* t = new QTableWidget(0, 4, parent);
    t->setObjectName(name);
    t->setAccessibleName(accessible);
    t->setHorizontalHeaderLabels({"Descri Var", "Check", "", ""});
    t->horizontalHeader()->hide();
    t->verticalHeader()->hide();
    t->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    t->verticalHeader()->setDefaultSectionSize(20);
    t->setShowGrid(true);
    t->setEditTriggers(QAbstractItemView::NoEditTriggers);
    t->setSelectionBehavior(QAbstractItemView::SelectRows);
    // No selection: a click is passed to the model and shows only as the tick column's "#".
    t->setSelectionMode(QAbstractItemView::NoSelection);
    t->setColumnWidth(0, 320);
    t->setColumnWidth(1, 20);
    t->setColumnHidden(2, true);
    t->setColumnHidden(3, true);
    // The base colour marks the list: yellow for events, green for variables.
    QPalette p = t->palette();
    p.setColor(QPalette::Base, colour);
    t->setPalette(p);
    return t;
}

void SetRed(QWidget* w, bool red)
{
    QPalette p = w->palette();
    // Not red means the application palette's base colour for that widget, so a red mark is fully
    // undone.
    p.setColor(QPalette::Base, red ? QColor(Qt::red) : QApplication::palette(w).color(QPalette::Base));
    w->setPalette(p);
}

} // namespace

// Builds the four pages and the button panel, then connects each widget to the model; FormResize
// sets the geometry from resizeEvent.
TForm_Edit_Storico::TForm_Edit_Storico(LogProjectEditor& editor, QWidget* parent)
    : QDialog(parent), model_(editor)
{
    setObjectName("Form_Edit_Storico");
    // A window without border icons: Cancel, Escape and Save close it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    // Application-modal: the other windows take no input while the wizard is open.
    setWindowModality(Qt::ApplicationModal);

    PagCtrl_Edit_Storico = new QTabWidget(this);
    PagCtrl_Edit_Storico->setObjectName("PagCtrl_Edit_Storico");
    PagCtrl_Edit_Storico->setAccessibleName("Log wizard pages");
    PagCtrl_Edit_Storico->tabBar()->hide();  // only the buttons move between the pages
    // Each page's tab text is its object name, but the tab bar is hidden, so that text is never
    // seen.
    const auto page = [this](QWidget*& p, const char* name) {
        p = new QWidget;
        p->setObjectName(name);
        PagCtrl_Edit_Storico->addTab(p, name);
    };
    page(Tab_Tipo_Sto, "Tab_Tipo_Sto");
    page(Tab_EVENTI, "Tab_EVENTI");
    page(Tab_FREQUENZA, "Tab_FREQUENZA");
    page(Tab_COSA_Variabili, "Tab_COSA_Variabili");

    // The kind and name.
    RdGrp_tipo_sto = new RadioGroup("RdGrp_tipo_sto", "Type of Log", Tab_Tipo_Sto);
    RdGrp_tipo_sto->AddItem("Log on event");
    RdGrp_tipo_sto->AddItem("Log on frequency");
    Lbl_nome_storico = Label("Lbl_nome_storico", "Name of the Log", Tab_Tipo_Sto);
    Edit_nome_storico = Edit("Edit_nome_storico", "Name of the Log", Tab_Tipo_Sto);
    // The limit of 40 matches the characters-left counter, which Refresh sets to 40 minus the
    // name's length.
    Edit_nome_storico->setMaxLength(40);
    Lbl_nome_storico->setBuddy(Edit_nome_storico);
    count_nome_storico = Label("count_nome_storico", "40", Tab_Tipo_Sto);
    ShowValue(count_nome_storico, kCharactersLeftCaption, "40");
    Lbl_Max_Num_Rec = Label("Lbl_Max_Num_Rec", "Guaranteed Number of Records", Tab_Tipo_Sto);
    Edit_Max_Num_Rec = Edit("Edit_Max_Num_Rec", "Guaranteed Number of Records", Tab_Tipo_Sto);
    Lbl_Max_Num_Rec->setBuddy(Edit_Max_Num_Rec);
    auto* kindGrid = new QGridLayout(Tab_Tipo_Sto);
    kindGrid->addWidget(RdGrp_tipo_sto, 0, 0, 1, 3);
    kindGrid->addWidget(Lbl_nome_storico, 1, 0);
    kindGrid->addWidget(Edit_nome_storico, 1, 1);
    kindGrid->addWidget(count_nome_storico, 1, 2);
    kindGrid->addWidget(Lbl_Max_Num_Rec, 2, 0);
    kindGrid->addWidget(Edit_Max_Num_Rec, 2, 1);
    // The empty row 3 takes the spare height, which keeps the entries at the top.
    kindGrid->setRowStretch(3, 1);
    kindGrid->setColumnStretch(1, 1);

    // The events.
    Lbl_Eventi = Label("Lbl_Eventi", "Choose the Events", Tab_EVENTI);
    List_VARP_Eventi = VariableList("List_VARP_Eventi", "Events", Qt::yellow, Tab_EVENTI);
    Edit_List_VARP_Eventi_Checked = Edit("Edit_List_VARP_Eventi_Checked", "Events chosen", Tab_EVENTI, true);
    Lbl_Eventi->setBuddy(List_VARP_Eventi);
    auto* eventsGrid = new QGridLayout(Tab_EVENTI);
    eventsGrid->addWidget(Lbl_Eventi, 0, 0);
    eventsGrid->addWidget(Edit_List_VARP_Eventi_Checked, 0, 1);
    eventsGrid->addWidget(List_VARP_Eventi, 1, 0, 1, 2);

    // The frequency, total time and stop event.
    Lbl_Frequenza = Label("Lbl_Frequenza", "Choose the frequency", Tab_FREQUENZA);
    Lbl_Tempo_Totale = Label("Lbl_Tempo_Totale", "Total Log Time", Tab_FREQUENZA);
    auto* timeGrid = new QGridLayout;
    timeGrid->addWidget(Lbl_Frequenza, 0, 0, 1, kTimeUnitCount);
    timeGrid->addWidget(Lbl_Tempo_Totale, 3, 0, 1, kTimeUnitCount);
    for (int u = 0; u < kTimeUnitCount; ++u) {
        // The unit labels have no object names; the entries carry them.
        FrequencyLabels[u] = Label("", kUnitCaptions[u], Tab_FREQUENZA);
        FrequencyEdits[u] = Edit(kFrequencyEditNames[u], QString("Frequency ") + kUnitCaptions[u], Tab_FREQUENZA);
        FrequencyLabels[u]->setBuddy(FrequencyEdits[u]);
        TotalLabels[u] = Label("", kUnitCaptions[u], Tab_FREQUENZA);
        TotalEdits[u] = Edit(kTotalEditNames[u], QString("Total log time ") + kUnitCaptions[u], Tab_FREQUENZA);
        TotalLabels[u]->setBuddy(TotalEdits[u]);
        timeGrid->addWidget(FrequencyLabels[u], 1, u);
        timeGrid->addWidget(FrequencyEdits[u], 2, u);
        timeGrid->addWidget(TotalLabels[u], 4, u);
        timeGrid->addWidget(TotalEdits[u], 5, u);
        // u is captured so the model learns which unit's entry changed; a change made by Refresh
        // is skipped.
        connect(FrequencyEdits[u], &QLineEdit::textChanged, this, [this, u](const QString& t) {
            if (!refreshing_) {
                model_.FrequencyEditChange(u, t.toStdString());
                Refresh();
            }
        });
        connect(TotalEdits[u], &QLineEdit::textChanged, this, [this, u](const QString& t) {
            if (!refreshing_) {
                model_.TotalTimeEditChange(u, t.toStdString());
                Refresh();
            }
        });
    }
    ChkBox_se_EV_FERMA_STO = new QCheckBox("Log Stopped by an Event ", Tab_FREQUENZA);
    ChkBox_se_EV_FERMA_STO->setObjectName("ChkBox_se_EV_FERMA_STO");
    CmbBox_ev_ferma_sto = new QComboBox(Tab_FREQUENZA);
    CmbBox_ev_ferma_sto->setObjectName("CmbBox_ev_ferma_sto");
    CmbBox_ev_ferma_sto->setAccessibleName("Stop event");
    auto* frequencyBox = new QVBoxLayout(Tab_FREQUENZA);
    frequencyBox->addLayout(timeGrid);
    frequencyBox->addSpacing(12);
    frequencyBox->addWidget(ChkBox_se_EV_FERMA_STO);
    frequencyBox->addWidget(CmbBox_ev_ferma_sto);
    frequencyBox->addStretch(1);

    // The variables.
    Lbl_Cosa_Variabili = Label("Lbl_Cosa_Variabili", "Choose the Variables", Tab_COSA_Variabili);
    List_VARP_Variabili = VariableList("List_VARP_Variabili", "Variables", Qt::green, Tab_COSA_Variabili);
    Edit_List_VARP_Variabili_Checked =
        Edit("Edit_List_VARP_Variabili_Checked", "Variables chosen", Tab_COSA_Variabili, true);
    Lbl_Cosa_Variabili->setBuddy(List_VARP_Variabili);
    auto* variablesGrid = new QGridLayout(Tab_COSA_Variabili);
    variablesGrid->addWidget(Lbl_Cosa_Variabili, 0, 0);
    variablesGrid->addWidget(Edit_List_VARP_Variabili_Checked, 0, 1);
    variablesGrid->addWidget(List_VARP_Variabili, 1, 0, 1, 2);

    // The buttons, and the sizing figures (kept hidden).
    Panel_Bottoni = new QWidget(this);
    Panel_Bottoni->setObjectName("Panel_Bottoni");
    const auto button = [this](QPushButton*& b, const char* name, const char* caption) {
        b = new QPushButton(caption, Panel_Bottoni);
        b->setObjectName(name);
        b->setAutoDefault(false);
    };
    button(Butt_Escape, "Butt_Escape", "Cancel");
    button(Butt_Prec, "Butt_Prec", "<< Previous");
    button(Butt_Succ, "Butt_Succ", "Next >>");
    button(Butt_Salva, "Butt_Salva", "Save");
    Edit_Spazio_1_Record = Edit("Edit_Spazio_1_Record", "Record size", this, true);
    Edit_Spazio_Storico = Edit("Edit_Spazio_Storico", "Log size", this, true);
    Edit_Banchi_Storico = Edit("Edit_Banchi_Storico", "Log sectors", this, true);
    // Refresh keeps the sizing figures up to date, but they are never shown.
    for (QLineEdit* e : {Edit_Spazio_1_Record, Edit_Spazio_Storico, Edit_Banchi_Storico})
        e->hide();

    // Button 0 is the event log, and any other is the frequency log.
    connect(RdGrp_tipo_sto, &RadioGroup::Clicked, this, [this](int index) {
        if (!refreshing_) {
            model_.RdGrp_tipo_stoClick(index == 0 ? kEventLog : kFrequencyLog);
            Refresh();
        }
    });
    // toLatin1 turns a character outside Latin-1 into '?', so the model never gets more than one
    // byte for each character.
    connect(Edit_nome_storico, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!refreshing_) {
            // Names are kept as the bytes of a project file: one byte a character.
            model_.Edit_nome_storicoChange(t.toLatin1().toStdString());
            Refresh();
        }
    });
    connect(Edit_Max_Num_Rec, &QLineEdit::textChanged, this, [this](const QString& t) {
        if (!refreshing_) {
            model_.Edit_Max_Num_RecChange(t.toStdString());
            Refresh();
        }
    });
    connect(ChkBox_se_EV_FERMA_STO, &QCheckBox::toggled, this, [this](bool ticked) {
        if (!refreshing_) {
            model_.ChkBox_se_EV_FERMA_STOClick(ticked);
            Refresh();
        }
    });
    // FillLists clears the box, which sets its index to -1; refreshing_, set by FormShow, keeps
    // that change from reaching the model.
    connect(CmbBox_ev_ferma_sto, &QComboBox::currentIndexChanged, this, [this](int row) {
        if (!refreshing_) {
            model_.CmbBox_ev_ferma_stoChange(row);
            Refresh();
        }
    });
    // Clicks on the lists are not guarded by refreshing_: they only come from the user, never from
    // Refresh, which changes texts, not clicks.
    connect(List_VARP_Eventi, &QTableWidget::cellClicked, this, [this](int row) {
        model_.List_VARP_EventiSelectItem(row);
        Refresh();
    });
    connect(List_VARP_Variabili, &QTableWidget::cellClicked, this, [this](int row) {
        model_.List_VARP_VariabiliSelectItem(row);
        Refresh();
    });
    connect(Butt_Succ, &QPushButton::clicked, this, [this] {
        model_.Butt_SuccClick();
        Refresh();
    });
    connect(Butt_Prec, &QPushButton::clicked, this, [this] {
        model_.Butt_PrecClick();
        Refresh();
    });
    connect(Butt_Salva, &QPushButton::clicked, this, &TForm_Edit_Storico::Butt_SalvaClick);
    // Cancel and Escape reject the dialog, closing it without any call to the model.
    connect(Butt_Escape, &QPushButton::clicked, this, &QDialog::reject);
    resize(500, 400);
}

void TForm_Edit_Storico::ShowWizard(int mode, int row)
{
    // Mode and row are set before FormShow, which uses Mode for the title.
    model_.Mode = mode;
    model_.Row = row;
    // A dialog that is already visible gets no new show event, so it is refilled directly.
    if (isVisible())
        FormShow();
    else
        show();
}

void TForm_Edit_Storico::showEvent(QShowEvent* e)
{
    QDialog::showEvent(e);
    // Only showings the program asks for refill the dialog, not the ones the window system raises.
    if (!e->spontaneous())
        FormShow();
}

void TForm_Edit_Storico::FormShow()
{
    model_.FormShow();
    setWindowTitle(model_.Mode == 2 ? "MODIFY LOG" : "NEW LOG");
    // Clearing and refilling the lists and the box raise signals; refreshing_ keeps them from the
    // model.
    refreshing_ = true;
    FillLists();
    refreshing_ = false;
    Refresh();
    // Each showing starts again at 500 by 400.
    resize(500, 400);
}

void TForm_Edit_Storico::FillLists()
{
    CmbBox_ev_ferma_sto->clear();
    for (QTableWidget* list : {List_VARP_Eventi, List_VARP_Variabili}) {
        // Both lists get the same rows, one for each offered variable, so a row number means the
        // same variable in each list.
        list->setRowCount(static_cast<int>(model_.Offered.size()));
        for (int r = 0; r < list->rowCount(); ++r) {
            const WizardVariable& v = model_.Offered[static_cast<size_t>(r)];
            list->setItem(r, 0, new QTableWidgetItem(FileText(v.Description)));
            // The tick column starts empty; Refresh writes "#" into it.
            list->setItem(r, 1, new QTableWidgetItem);
            list->setItem(r, 2, new QTableWidgetItem(QString::number(v.Code)));
        }
    }
    // The stop-event box lists the same variables in the same order, so StopRow is a row of
    // Offered.
    for (const WizardVariable& v : model_.Offered)
        CmbBox_ev_ferma_sto->addItem(FileText(v.Description));
}

void TForm_Edit_Storico::SetText(QLineEdit* edit, const QString& text)
{
    // An unchanged entry is left alone, so the cursor in the entry being typed in keeps its place
    // and no change signal is raised.
    if (edit->text() != text)
        edit->setText(text);
}

void TForm_Edit_Storico::Refresh()
{
    refreshing_ = true;
    const LogWizard& m = model_;
    const bool event = m.Kind == kEventLog;
    const bool frequency = m.Kind == kFrequencyLog;
    // When the kind is neither, no button is selected (-1).
    RdGrp_tipo_sto->SetItemIndex(event ? 0 : frequency ? 1 : -1);
    RdGrp_tipo_sto->setEnabled(m.KindEnabled);
    SetText(Edit_nome_storico, QString::fromLatin1(m.Name.data(), static_cast<qsizetype>(m.Name.size())));
    // Shows the characters left: a name of 4 characters shows 36.
    ShowValue(count_nome_storico, kCharactersLeftCaption, QString::number(40 - static_cast<int>(m.Name.size())));
    SetText(Edit_Max_Num_Rec, QString::number(m.Records));
    // The number of records is asked for only in an event log, and the total time only in a
    // frequency log.
    Lbl_Max_Num_Rec->setVisible(event);
    Edit_Max_Num_Rec->setVisible(event);
    for (int u = 0; u < kTimeUnitCount; ++u) {
        SetText(FrequencyEdits[u], QString::number(m.FrequencyParts[u]));
        SetText(TotalEdits[u], QString::number(m.TotalParts[u]));
        TotalEdits[u]->setVisible(frequency);
        TotalLabels[u]->setVisible(frequency);
    }
    Lbl_Tempo_Totale->setVisible(frequency);
    ChkBox_se_EV_FERMA_STO->setChecked(m.StopTicked);
    CmbBox_ev_ferma_sto->setEnabled(m.StopTicked);
    // The box's own signal is guarded by refreshing_, so setting the model's row does not echo
    // back to the model.
    CmbBox_ev_ferma_sto->setCurrentIndex(m.StopRow);
    for (int r = 0; r < List_VARP_Eventi->rowCount(); ++r) {
        // One index r serves both lists because FillLists gave them the same rows.
        List_VARP_Eventi->item(r, 1)->setText(m.EventTicks[static_cast<size_t>(r)] ? "#" : "");
        List_VARP_Variabili->item(r, 1)->setText(m.VariableTicks[static_cast<size_t>(r)] ? "#" : "");
    }
    SetText(Edit_List_VARP_Eventi_Checked, QString::number(m.EventsChecked()));
    SetText(Edit_List_VARP_Variabili_Checked, QString::number(m.VariablesChecked()));
    SetText(Edit_Spazio_1_Record, QString::number(m.Sizing.RecordSize));
    SetText(Edit_Spazio_Storico, QString::number(m.Sizing.Bytes));
    SetText(Edit_Banchi_Storico, QString::number(m.Sizing.Sectors));
    // A log that does not fit shows its size entries red.
    SetRed(Edit_Max_Num_Rec, !m.WizardFits);
    SetRed(Edit_List_VARP_Variabili_Checked, !m.WizardFits);
    for (int u = 0; u < kTimeUnitCount; ++u) {
        SetRed(FrequencyEdits[u], !m.WizardFits);
        SetRed(TotalEdits[u], !m.WizardFits);
    }
    QWidget* const pages[] = {Tab_Tipo_Sto, Tab_EVENTI, Tab_FREQUENZA, Tab_COSA_Variabili};
    // CurrentPage indexes the pages in their tab order: kind, events, frequency, variables.
    PagCtrl_Edit_Storico->setCurrentWidget(pages[static_cast<int>(m.CurrentPage)]);
    Butt_Prec->setEnabled(m.PrevEnabled);
    Butt_Succ->setEnabled(m.NextEnabled);
    Butt_Salva->setEnabled(m.SaveEnabled);
    refreshing_ = false;
}

void TForm_Edit_Storico::Butt_SalvaClick()
{
    // If the model accepts the save, the dialog closes; if it refuses, the dialog redraws to show
    // the model's state.
    if (model_.Butt_SalvaClick())
        accept();
    else
        Refresh();
}

void TForm_Edit_Storico::resizeEvent(QResizeEvent* e)
{
    QDialog::resizeEvent(e);
    FormResize();
}

void TForm_Edit_Storico::FormResize()
{
    // The buttons' panel takes a tenth of the height below the pages; with
    // u a fortieth of its width, the buttons are 6u wide: Cancel 2u from
    // the left, Save 2u from the right, Next 4u left of Save, Previous u
    // left of Next.
    const int panelHeight = std::max(36, height() / 10);
    // At 500 by 400 the panel is 40 high and the pages 360. u is 12, and the buttons are 30 high
    // at y 5 and at least 72 wide: Cancel at 24, Save at 404, Next at 284 and Previous at 200 when
    // no caption is wider.
    PagCtrl_Edit_Storico->setGeometry(0, 0, width(), height() - panelHeight);
    Panel_Bottoni->setGeometry(0, height() - panelHeight, width(), panelHeight);
    // (wider when a caption needs it).
    const int u = width() / 40;
    const int buttonHeight = panelHeight * 3 / 4;
    // The buttons take three quarters of the panel's height and are centred vertically.
    const int y = (panelHeight - buttonHeight) / 2;
    // w is one width for all four buttons, widened to the widest caption's hint, so the spacing
    // stays even.
    int w = 6 * u;
    for (const QPushButton* b : {Butt_Escape, Butt_Prec, Butt_Succ, Butt_Salva})
        w = std::max(w, b->sizeHint().width());
    Butt_Escape->setGeometry(2 * u, y, w, buttonHeight);
    // Save is placed from the right edge, and Next and Previous from Save, so they keep to the
    // right as the dialog widens.
    Butt_Salva->setGeometry(width() - 2 * u - w, y, w, buttonHeight);
    Butt_Succ->setGeometry(Butt_Salva->x() - 4 * u - w, y, w, buttonHeight);
    Butt_Prec->setGeometry(Butt_Succ->x() - u - w, y, w, buttonHeight);
}

} // namespace k32
