/*
 * Holds the texts in two languages and looks them up by id. load_texts copies the rows into a
 * table shared by the whole process, and get_text hands out references into it. Loading has to
 * come before other threads read, since nothing here locks.
 */
#include "updater_texts.h"

#include <map>

namespace {

struct TextRow {
    int id;
    const char* english;
    const char* russian;  // null: the English text stays
};

const TextRow kRows[] = {
    {0, "", nullptr},
    {1, "Preparing update ...", "Подготовка к обновлению ..."},
    {2, "Update files downloading ...", "Загрузка файлов обновления ..."},
    {3, "Loading file: ", "Загрузка файла: "},
    {4, "Backing up files ...", "Резервное копирование ..."},
    {5, "Undoing changes ...", "Откат изменений ..."},
    {6, "Update successful!", "Обновление успешно завершено!"},
    {7, "Korvane Updater", nullptr},
    {8, "Update", "Обновление"},
    {9, "Error", "Ошибка"},
    {10, "Update failed!", "Обновить приложение не удалось!"},
    {11, "SUCCESSFUL", "УСПЕШНО ЗАВЕРШЕНО"},
    {12, "Start", "Запустить"},
    {13, "Retry", "Повтор"},
    {14, "Cancel", "Отмена"},
    {15, "Update failed", "Ошибка обновления"},
    {16,
     "Something wrong happened during update, press Retry to try again or Cancel to exit updater and download "
     "setup file for manual installation",
     "Не удалось обновить приложение, нажмите Повтор чтобы попытаться еще раз или Отмена чтобы выйти и загрузить "
     "установочный файл для установки вручную"},
    {17, "Please contact technical support and attach the file updater.log",
     "Пожалуйста, обратитесь в техподдержку, прикрепив файл updater.log"},
    {18, "Unknown error during update", "Неизвестная ошибка при обновлении"},
    {19, "Please close the Korvane application.", "Пожалуйста, закройте приложение Korvane."},
};

// Built on the first call, so it is ready even for code that runs during static initialisation.
std::map<int, std::string>& text_table()
{
    static std::map<int, std::string> table;
    return table;
}

}  // namespace

void load_texts(const std::string& language)
{
    std::map<int, std::string>& table = text_table();
    // English goes in for every row first, so a row without a Russian text still has an entry.
    for (const TextRow& row : kRows)
        table[row.id] = row.english;
    // The comparison is exact: "RU" or "ru_RU" leaves the texts English.
    if (language == "ru" || language == "rus" || language == "russian") {
        for (const TextRow& row : kRows) {
            if (row.russian)
                table[row.id] = row.russian;
        }
    }
}

const std::string& get_text(int id)
{
    std::map<int, std::string>& table = text_table();
    // Without a prior load_texts the table would lack row 0 and at() below would throw. This is a
    // write, which is one more reason to load the texts before threads start.
    if (table.empty())
        table[UPDATER_TEXT_NONE] = std::string();
    const auto found = table.find(id);
    // The reference points into the table: another load_texts call changes the text behind it.
    return found != table.end() ? found->second : table.at(UPDATER_TEXT_NONE);
}
