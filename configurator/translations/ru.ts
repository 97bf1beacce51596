<?xml version='1.0' encoding='utf-8'?>
<TS version="2.1" language="ru_RU">
<context>
    <name>dialog_configurator</name>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="106" />
        <location filename="../src/dialog_configurator.cpp" line="225" />
        <source>KORVANE CONFIGURATOR</source>
        <translation>НАСТРОЙКИ KORVANE</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="143" />
        <source>Client Video Processing Quality</source>
        <translation>Качество обработки видео</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="146" />
        <source>Video Profile</source>
        <translation>Профиль видео</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="148" />
        <source>Video Resolution</source>
        <translation>Разрешение видео</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="150" />
        <source>Video FPS</source>
        <translation>Частота кадров</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="152" />
        <source>Video Decoder</source>
        <translation>Декодер видео</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="154" />
        <source>Video Bitrate Range</source>
        <translation>Диапазон битрейта</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="156" />
        <source>Video Frame Slices Count</source>
        <translation>Число срезов кадра</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="158" />
        <source>Decode Incomplete Video Frames</source>
        <translation>Неполные кадры видео</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="161" />
        <source>Protocol for Controls</source>
        <translation>Протокол управления</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="300" />
        <source>Slow PC/Mac Auto Detection</source>
        <translation>Определять слабый ПК/Mac</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="310" />
        <source>Show Configurator at Startup</source>
        <translation>Показывать при запуске</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="326" />
        <source>OK</source>
        <translation>OK</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="330" />
        <source>DEFAULT SETTINGS</source>
        <translation>ПО УМОЛЧАНИЮ</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="374" />
        <source>Very low</source>
        <translation>Очень низкое</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="375" />
        <source>Low</source>
        <translation>Низкое</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="376" />
        <source>Medium</source>
        <translation>Среднее</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="377" />
        <source>High</source>
        <translation>Высокое</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="378" />
        <source>Very high</source>
        <translation>Очень высокое</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="379" />
        <source>Ultra</source>
        <translation>Ультра</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="381" />
        <location filename="../src/dialog_configurator.cpp" line="382" />
        <location filename="../src/dialog_configurator.cpp" line="383" />
        <location filename="../src/dialog_configurator.cpp" line="385" />
        <location filename="../src/dialog_configurator.cpp" line="389" />
        <location filename="../src/dialog_configurator.cpp" line="392" />
        <source>Auto</source>
        <translation>Авто</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="381" />
        <source>720p</source>
        <translation>720p</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="381" />
        <source>1080p</source>
        <translation>1080p</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="382" />
        <source>30 FPS</source>
        <translation>30 к/с</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="382" />
        <source>60 FPS</source>
        <translation>60 к/с</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="383" />
        <source>Software</source>
        <translation>Программный</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="383" />
        <source>Hardware</source>
        <translation>Аппаратный</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="387" />
        <source>%1 Mbit/s</source>
        <translation>%1 Мбит/с</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="392" />
        <source>Enable</source>
        <translation>Включить</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="392" />
        <source>Disable</source>
        <translation>Выключить</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="441" />
        <source>The changes take effect after you restart
 Korvane client application!</source>
        <translation>Изменения вступят в силу после перезапуска
 приложения Korvane!</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="456" />
        <source>Reset to default settings?</source>
        <translation>Вернуть настройки по умолчанию?</translation>
    </message>
    <message>
        <location filename="../src/dialog_configurator.cpp" line="482" />
        <source>Save changes?</source>
        <translation>Сохранить изменения?</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="36" />
        <source>&lt;b&gt;Ultra&lt;/b&gt; client video processing quality provides the best quality of picture when decoding video. In the same time &lt;b&gt;Very low&lt;/b&gt; client video processing quality provides the fastest way to decode video. That's why, if you have problems with performance in Korvane client application, you can make this parameter lower.</source>
        <translation>Качество обработки &lt;b&gt;Ультра&lt;/b&gt; даёт лучшую картинку при декодировании видео, а качество &lt;b&gt;Очень низкое&lt;/b&gt; — самое быстрое декодирование. Поэтому, если приложению Korvane не хватает производительности, этот параметр можно понизить.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="43" />
        <source>&lt;b&gt;High&lt;/b&gt; video profile provides the best quality of picture when encode video. In the same time &lt;b&gt;Baseline&lt;/b&gt; video profile provides the fastest way to encode/decode video. That's why, if you have problems with performance in Korvane client application, you can make this parameter lower.</source>
        <translation>Профиль &lt;b&gt;High&lt;/b&gt; даёт лучшую картинку при кодировании видео, а профиль &lt;b&gt;Baseline&lt;/b&gt; — самое быстрое кодирование и декодирование. Поэтому, если приложению Korvane не хватает производительности, этот параметр можно понизить.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="50" />
        <source>If parameter is set to &lt;b&gt;Auto&lt;/b&gt; then video resolution will be the one you chose when starting the game from korvane site.</source>
        <translation>При значении &lt;b&gt;Авто&lt;/b&gt; разрешение видео будет тем, что вы выбрали, запуская игру на сайте korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="53" />
        <source>If parameter is set to &lt;b&gt;720p&lt;/b&gt; then video resolution will be 720p despite your choice on korvane site.</source>
        <translation>При значении &lt;b&gt;720p&lt;/b&gt; разрешение видео будет 720p, что бы вы ни выбрали на сайте korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="56" />
        <source>If parameter is set to &lt;b&gt;1080p&lt;/b&gt; then video resolution will be 1080p despite your choice on korvane site.</source>
        <translation>При значении &lt;b&gt;1080p&lt;/b&gt; разрешение видео будет 1080p, что бы вы ни выбрали на сайте korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="62" />
        <source>If parameter is set to &lt;b&gt;Auto&lt;/b&gt; then video FPS will be the one you chose when starting the game from korvane site.</source>
        <translation>При значении &lt;b&gt;Авто&lt;/b&gt; частота кадров будет той, что вы выбрали, запуская игру на сайте korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="65" />
        <source>If parameter is set to &lt;b&gt;30 FPS&lt;/b&gt; then video FPS will be 30 FPS despite your choice on korvane site.</source>
        <translation>При значении &lt;b&gt;30 к/с&lt;/b&gt; частота кадров будет 30 к/с, что бы вы ни выбрали на сайте korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="68" />
        <source>If parameter is set to &lt;b&gt;60 FPS&lt;/b&gt; then video FPS will be 60 FPS despite your choice on korvane site.</source>
        <translation>При значении &lt;b&gt;60 к/с&lt;/b&gt; частота кадров будет 60 к/с, что бы вы ни выбрали на сайте korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="74" />
        <source>If parameter is set to &lt;b&gt;Auto&lt;/b&gt; and your PC/MAC has hardware decoder then hardware decoder will be used to decode video. </source>
        <translation>При значении &lt;b&gt;Авто&lt;/b&gt; видео декодирует аппаратный декодер, если он есть на вашем ПК/Mac. </translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="77" />
        <source>If parameter is set to &lt;b&gt;Auto&lt;/b&gt; and your PC/MAC has not hardware decoder then software decoder will be used to decode video.</source>
        <translation>При значении &lt;b&gt;Авто&lt;/b&gt; видео декодирует программный декодер, если аппаратного на вашем ПК/Mac нет.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="80" />
        <source>If parameter is set to &lt;b&gt;Software&lt;/b&gt; then software decoder will be used to decode video.</source>
        <translation>При значении &lt;b&gt;Программный&lt;/b&gt; видео декодирует программный декодер.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="83" />
        <source>If parameter is set to &lt;b&gt;Hardware&lt;/b&gt; then harware decoder will be used to decode video.</source>
        <translation>При значении &lt;b&gt;Аппаратный&lt;/b&gt; видео декодирует аппаратный декодер.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="86" />
        <source>In most cases using of hardware decoder accelerates decoding process and increases performance of Korvane client application.</source>
        <translation>Обычно аппаратный декодер ускоряет декодирование и повышает производительность приложения Korvane.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="89" />
        <location filename="../src/help_texts.cpp" line="109" />
        <source>It is recommended to use &lt;b&gt;Auto&lt;/b&gt; value.</source>
        <translation>Рекомендуется значение &lt;b&gt;Авто&lt;/b&gt;.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="93" />
        <source>If maximum and minimum video bitrate parameters are set to &lt;b&gt;Auto&lt;/b&gt; then video bitrate will automatically adapt to your network channel in range 4-25 Mbit/s. If you have problems with losses you can change video bitrate range. For example, set maximum video bitrate to lower value.</source>
        <translation>Если минимальный и максимальный битрейт видео равны &lt;b&gt;Авто&lt;/b&gt;, битрейт сам подстраивается под ваш канал в диапазоне 4-25 Мбит/с. При потерях в сети диапазон можно изменить, например понизить максимальный битрейт.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="98" />
        <source>&lt;u&gt;Example&lt;/u&gt;: if you set minimum bitrate to 5 Mbit/s and maximum bitrate to 10 Mbis/s then video bitrate will automatically adapt to your network channel in range 5-10 Mbit/s.</source>
        <translation>&lt;u&gt;Пример&lt;/u&gt;: при минимальном битрейте 5 Мбит/с и максимальном 10 Мбит/с битрейт видео подстраивается под ваш канал в диапазоне 5-10 Мбит/с.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="105" />
        <source>Large values of video frame slices count can provide higher video stream stability to network losses, but, at the same time, performance of Korvane client application may fall.</source>
        <translation>Большое число срезов кадра делает видеопоток устойчивее к потерям в сети, но производительность приложения Korvane может снизиться.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="113" />
        <source>Decoding of incomplete video frames can provide higher dynamic picture and higher response speed to control signals (keyboard, mouse, gamepad) when you have network losses, but, at the same time, white or gray strips may appear during video decoding process.</source>
        <translation>Декодирование неполных кадров делает картинку живее и ускоряет отклик на управление (клавиатура, мышь, геймпад) при потерях в сети, но на видео могут появляться белые или серые полосы.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="118" />
        <source>If parameter is set to &lt;b&gt;Auto&lt;/b&gt; value then Korvane client application automatically decides whether to allow decoding of incomplete video frames or not.</source>
        <translation>При значении &lt;b&gt;Авто&lt;/b&gt; приложение Korvane само решает, декодировать ли неполные кадры.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="123" />
        <source>In most cases, &lt;b&gt;UDP&lt;/b&gt; is right choice. UDP provides the speed of delivery for control signals (keyboard, mouse, gamepad). That's why, it is recommended to use UDP. But, if you have problems with delivery of control signals, you can try &lt;b&gt;TCP&lt;/b&gt; value.</source>
        <translation>Обычно лучший выбор — &lt;b&gt;UDP&lt;/b&gt;: он быстрее доставляет сигналы управления (клавиатура, мышь, геймпад), поэтому рекомендуется UDP. Если сигналы управления доходят плохо, попробуйте &lt;b&gt;TCP&lt;/b&gt;.</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="130" />
        <source>If this flag is set then Korvane client application will automatically detect that your PC/MAC is good or not (too slow) for standard service work. In case, when Korvane client application desides that your PC/MAC is slow:</source>
        <translation>Если флажок установлен, приложение Korvane само определяет, достаточно ли быстр ваш ПК/Mac для обычной работы сервиса. Если приложение Korvane решит, что ПК/Mac слишком медленный:</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="134" />
        <source>&lt;b&gt;Video profile&lt;/b&gt; will be limited to &lt;u&gt;Baseline&lt;/u&gt; or &lt;u&gt;Main&lt;/u&gt; profile;</source>
        <translation>&lt;b&gt;профиль видео&lt;/b&gt; будет ограничен профилем &lt;u&gt;Baseline&lt;/u&gt; или &lt;u&gt;Main&lt;/u&gt;;</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="136" />
        <source>&lt;b&gt;Video resolution&lt;/b&gt; will be limited to &lt;u&gt;720p&lt;/u&gt;;</source>
        <translation>&lt;b&gt;разрешение видео&lt;/b&gt; будет ограничено &lt;u&gt;720p&lt;/u&gt;;</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="137" />
        <source>&lt;b&gt;Video FPS&lt;/b&gt; possibly will be limited to &lt;u&gt;30 FPS&lt;/u&gt;;</source>
        <translation>&lt;b&gt;частота кадров&lt;/b&gt;, возможно, будет ограничена &lt;u&gt;30 к/с&lt;/u&gt;;</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="138" />
        <source>&lt;b&gt;Maximum video bitrate&lt;/b&gt; will be limited to &lt;u&gt;8-12 Mbit/s.&lt;/u&gt;</source>
        <translation>&lt;b&gt;максимальный битрейт&lt;/b&gt; будет ограничен &lt;u&gt;8-12 Мбит/с.&lt;/u&gt;</translation>
    </message>
    <message>
        <location filename="../src/help_texts.cpp" line="142" />
        <source>If this flag is set then Korvane configurator will be shown when Korvane client application starts.</source>
        <translation>Если флажок установлен, настройки Korvane будут показаны при запуске приложения Korvane.</translation>
    </message>
</context>
<context>
    <name>dialog_information</name>
    <message>
        <location filename="../src/message_dialogs.cpp" line="85" />
        <source>OK</source>
        <translation>OK</translation>
    </message>
</context>
<context>
    <name>dialog_yes_no</name>
    <message>
        <location filename="../src/message_dialogs.cpp" line="97" />
        <source>YES</source>
        <translation>ДА</translation>
    </message>
    <message>
        <location filename="../src/message_dialogs.cpp" line="98" />
        <source>NO</source>
        <translation>НЕТ</translation>
    </message>
</context>
</TS>