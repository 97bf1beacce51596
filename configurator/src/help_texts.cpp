/*
 * Turns a help topic into a small rich-text document. help_text picks the topic's English
 * paragraphs, document joins them in order, and paragraph_html translates and styles them one at a
 * time. The literals double as lookup keys, so editing one, even by a space, detaches it from its
 * existing translations, and the English text appears until those are updated. Nothing is cached:
 * a text is built afresh on a call, in the language whose translator is installed at that moment.
 */
#include "help_texts.h"

#include <QCoreApplication>
#include <QStringList>

#include <initializer_list>

namespace {

// The paragraphs are translated whole, with <b> and <u> marking the bold and underlined parts,
// so that a translation can move them; the marks become styled spans afterwards.
QString paragraph_html(const char* source)
{
    // The lookup has to come before the replacements, because the translations are stored under
    // the source with its short marks. Without a translation, translate returns the source itself,
    // so English text passes through the same steps. The result goes into the document unescaped;
    // a literal less-than sign or ampersand in a translation has to be written as an entity.
    QString text = QCoreApplication::translate("dialog_configurator", source);
    text.replace("<b>", "<span style=\" font-weight:600;\">");
    text.replace("<u>", "<span style=\" text-decoration: underline;\">");
    // Both closing marks turn into the same closing span, so marks must be balanced within their
    // paragraph. For example, Auto between b marks ends up in a span of weight 600 that lies
    // inside the 14-pixel span below and inherits its size.
    text.replace("</b>", "</span>");
    text.replace("</u>", "</span>");
    return "<p><span style=\" font-size:14px;\">" + text + "</span></p>";
}

// Takes the untranslated literals, so that translation happens in one place. The order of the list
// is the order on screen, and a topic with a single paragraph passes a list of one.
QString document(std::initializer_list<const char*> paragraphs)
{
    QString body;
    for (const char* paragraph : paragraphs)
        body += paragraph_html(paragraph);
    return "<html><head/><body>" + body + "</body></html>";
}

}  // namespace

QString help_text(help_topic topic)
{
    switch (topic) {
    case help_topic::client_quality:
        // QT_TRANSLATE_NOOP leaves the literal as it is and merely marks it for Qt's extraction
        // tool; the lookup happens in paragraph_html, and the context name must be the same in
        // both places. Adjacent literals are joined into one string, so the line breaks can move
        // freely while the words and spaces can't.
        return document({QT_TRANSLATE_NOOP(
            "dialog_configurator",
            "<b>Ultra</b> client video processing quality provides the best quality of picture when decoding "
            "video. In the same time <b>Very low</b> client video processing quality provides the fastest way to "
            "decode video. That's why, if you have problems with performance in Korvane client application, you "
            "can make this parameter lower.")});
    case help_topic::video_profile:
        return document({QT_TRANSLATE_NOOP(
            "dialog_configurator",
            "<b>High</b> video profile provides the best quality of picture when encode video. In the same time "
            "<b>Baseline</b> video profile provides the fastest way to encode/decode video. That's why, if you "
            "have problems with performance in Korvane client application, you can make this parameter lower.")});
    case help_topic::video_resolution:
        // Auto, 720p and 1080p have a paragraph each, so a value can be added or dropped without
        // disturbing the translations of the others.
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Auto</b> then video resolution will be the one you chose "
                              "when starting the game from korvane site."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>720p</b> then video resolution will be 720p despite your "
                              "choice on korvane site."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>1080p</b> then video resolution will be 1080p despite your "
                              "choice on korvane site."),
        });
    case help_topic::video_fps:
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Auto</b> then video FPS will be the one you chose when "
                              "starting the game from korvane site."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>30 FPS</b> then video FPS will be 30 FPS despite your "
                              "choice on korvane site."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>60 FPS</b> then video FPS will be 60 FPS despite your "
                              "choice on korvane site."),
        });
    case help_topic::video_decoder:
        // The first paragraph ends in a space that is part of its lookup key; trimming it would
        // detach a translation stored under the present text.
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Auto</b> and your PC/MAC has hardware decoder then "
                              "hardware decoder will be used to decode video. "),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Auto</b> and your PC/MAC has not hardware decoder then "
                              "software decoder will be used to decode video."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Software</b> then software decoder will be used to decode "
                              "video."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Hardware</b> then harware decoder will be used to decode "
                              "video."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "In most cases using of hardware decoder accelerates decoding process and increases "
                              "performance of Korvane client application."),
            QT_TRANSLATE_NOOP("dialog_configurator", "It is recommended to use <b>Auto</b> value."),
        });
    case help_topic::bitrate_range:
        // One topic explains both ends of the range. The limits 4 and 25 Mbit/s are fixed text,
        // not taken from the value lists, so a change of the real range has to be repeated in this
        // literal and its translations.
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If maximum and minimum video bitrate parameters are set to <b>Auto</b> then video "
                              "bitrate will automatically adapt to your network channel in range 4-25 Mbit/s. If "
                              "you have problems with losses you can change video bitrate range. For example, set "
                              "maximum video bitrate to lower value."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "<u>Example</u>: if you set minimum bitrate to 5 Mbit/s and maximum bitrate to 10 "
                              "Mbis/s then video bitrate will automatically adapt to your network channel in range "
                              "5-10 Mbit/s."),
        });
    case help_topic::slices_count:
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "Large values of video frame slices count can provide higher video stream stability "
                              "to network losses, but, at the same time, performance of Korvane client application "
                              "may fall."),
            QT_TRANSLATE_NOOP("dialog_configurator", "It is recommended to use <b>Auto</b> value."),
        });
    case help_topic::decode_incomplete_frames:
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "Decoding of incomplete video frames can provide higher dynamic picture and higher "
                              "response speed to control signals (keyboard, mouse, gamepad) when you have network "
                              "losses, but, at the same time, white or gray strips may appear during video "
                              "decoding process."),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If parameter is set to <b>Auto</b> value then Korvane client application "
                              "automatically decides whether to allow decoding of incomplete video frames or not."),
        });
    case help_topic::inputs_transport:
        return document({QT_TRANSLATE_NOOP(
            "dialog_configurator",
            "In most cases, <b>UDP</b> is right choice. UDP provides the speed of delivery for control signals "
            "(keyboard, mouse, gamepad). That's why, it is recommended to use UDP. But, if you have problems with "
            "delivery of control signals, you can try <b>TCP</b> value.")});
    case help_topic::slow_pc:
        // The first paragraph ends in a colon and introduces the four that follow, one limit in
        // each, so a new limit belongs after it. The b marks set off the setting, the u marks its
        // limit.
        return document({
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "If this flag is set then Korvane client application will automatically detect that "
                              "your PC/MAC is good or not (too slow) for standard service work. In case, when "
                              "Korvane client application desides that your PC/MAC is slow:"),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "<b>Video profile</b> will be limited to <u>Baseline</u> or <u>Main</u> profile;"),
            QT_TRANSLATE_NOOP("dialog_configurator", "<b>Video resolution</b> will be limited to <u>720p</u>;"),
            QT_TRANSLATE_NOOP("dialog_configurator", "<b>Video FPS</b> possibly will be limited to <u>30 FPS</u>;"),
            QT_TRANSLATE_NOOP("dialog_configurator",
                              "<b>Maximum video bitrate</b> will be limited to <u>8-12 Mbit/s.</u>"),
        });
    case help_topic::show_on_start:
        return document({QT_TRANSLATE_NOOP("dialog_configurator",
                                           "If this flag is set then Korvane configurator will be shown when "
                                           "Korvane client application starts.")});
    }
    // Reached when the value matches no enumerator, for instance after a cast from an integer; the
    // caller then gets a null string. Without a default label, a compiler that checks switches
    // over enums can report a topic that has no case here.
    return QString();
}
