/*
 * Turns four fixed texts into sets of code points for the encoding detector, which looks up each
 * decoded character to weigh how likely a decoding is. Each accessor passes its own text through
 * one shared helper and hands out a reference to the result. Editing a text therefore shifts the
 * detector's scores: for GB 18030 a Han character found here earns 1.0 and another 0.3, so a name
 * of one of each averages 0.65.
 */
#include "Encoding/CommonCharacters.h"

#include <string_view>

#include "KestroSupport/Text.h"

namespace kestro::CommonCharacters {
namespace {

// The texts hold no ASCII; repeated characters collapse in the sets.
constexpr std::string_view simplifiedText =
    "的一是不了在人有我他这个们中来上大为和国地到以说时要就出会可也你对生能而子那得于着下自之年过发后作里用道行所然家种事成方多经么去法学如都同现当没动面起看定天分还进好小部其些主样理心她本前开但因只从想实日军者意无力它与长把机十民第公此已工使情明性知全三又关点正业外将两高间由问很最重并物手应战向头文体政美相见被利什二等产或新己制身果加西斯月话合回特代内信表化老给世位次度门任常先海通教儿原东声提立及比员解水名真论处走义各入几口认条平系气题活尔更别打女变四神总何电数安少报才结反受目太量再感建务做接必场件计管期市直德资命山山金指克许统区保至队形社便空决治展马科司五基眼书非则听白却界达光放强即像难且权思王象完试青北图片资料夹文档目录下载视频音乐新建副本合同简历项目设计方案数据表格论文作业附件备份照片影像截图录音会议培训课件笔记总结计划模板压缩安装软件工具游戏电影歌曲专辑照相册未命名整理归档存档旧版最终修改版本草稿";
// Many characters stand in the simplified text too and cannot tell the two apart; pairs such as 这
// and 這 do.
constexpr std::string_view traditionalText =
    "的一是不了在人有我他這個們中來上大為和國地到以說時要就出會可也你對生能而子那得於著下自之年過發後作裡用道行所然家種事成方多經麼去法學如都同現當沒動面起看定天分還進好小部其些主樣理心她本前開但因只從想實日軍者意無力它與長把機十民第公此已工使情明性知全三又關點正業外將兩高間由問很最重並物手應戰向頭文體政美相見被利什二等產或新己制身果加西斯月話合回特代內信表化老給世位次度門任常先海通教兒原東聲提立及比員解水名真論處走義各入幾口認條平系氣題活爾更別打女變四神總何電數安少報才結反受目太量再感建務做接必場件計管期市直德資命山金指克許統區保至隊形社便空決治展馬科司五基眼書非則聽白卻界達光放強即像難且權思王象完試青北圖片資料夾檔案文件目錄下載影片音樂新增副本合約履歷專案設計方案數據表格論文作業附件備份照片影像截圖錄音會議培訓課件筆記總結計劃範本壓縮安裝軟體工具遊戲電影歌曲專輯相簿未命名整理歸檔封存舊版最終修改版本草稿";
// The kana at the very end has no effect on scoring, since the detector gives kana full points
// before it looks here.
constexpr std::string_view japaneseText =
    "日一国会人年大十二本中長出三同時政事自行社見月分議後前民生連五発間対上部東者党地合市業内相方四定今回新場金員九入選立開手米力学問高代明実円関決子動京全目表戦経通外最言氏現理調体化田当八六約主題下首意法不来作性的要用制治度務強気小七成期公持野協取都和統以機平総加山思家話世受区領多県続進正安設保改数記院女初北午指権心界支第産結百派点教報済書府活原先共得解名交資予川向際査勝面委告軍文反元重近千考判認画海参売利組知案道信策集在件団別物側任引使求所次水半品昨論計死官増係感特情投示変打男基私各始島直両朝革価式確村提運終挙果西勢減台広容必応演電歳住争談能無再位置企真流格有疑口過局少放税検藤町常校料沢裁状工建語球営空職証土与急止送援供可役構木割聞身費付施切由説転食比難防補車優夫研収断井何南石足違消境神番規術護展態導鮮備宅害配副算視条幹独警宮究育席輸訪楽起万着乗店述残想線率病農州武声質念待試族象銀域助労例衛然早張映限親額監環験追審商葉義伝働形景落欧担好退準賞訴辺造英被株頭技低毎医復仕去姿味負閣韓渡失移差衆個門写評課末守若脳極種美岡影命含福蔵量望松非撃佐核観察整段横融型白深字答夜製票況音申様財港識注呼渉達良響阪帰針専推谷古候史天階程満敗管値歌買突兵接請器士光討路悪科攻崎督授催細効図週積丸他及湾録処省旧室憲太橋歩離岸客風紙激否周師摘材登系批郎母易健黒火戸速存花春飛殺央券赤号単盟座青破編捜竹除完降超責並療従右修捕隊危採織森競拡故館振給屋介読弁根色友苦就迎走販園具左異歴辞将秋因献厳馬愛幅休維富浜父遺彼般未塁貿講邦舞林装諸夏素亡劇河遣航抗冷模雄適婦鉄寄益込顔緊類児余禁印逆王返標換久短油妻暴輪占宣背昭廃植熱宿薬伊江清習険頼僚覚吉盛船倒関写真文書資料画像新規動画音楽写真集報告書設計計画提案契約履歴書会議議事録資料集講義課題添付予備複製圧縮保存作業中最終版修正案下書き";
// A syllable missing here still earns 0.55 in the detector, more than a missing Han character
// does.
constexpr std::string_view hangulText =
    "이다는을를의가에하고로지은한서들어기나사도리자인수아시문파일폴더료진보고서미지동영상음악새정회제대상성경국그것전부주요구공정중산업과업연시분성후개년면세용안발본사무주장부위학교생통관정보경제사회문화기술관리계획설계제안계약이력회의강의과제첨부복사압축백업사진영상녹음교육수업노트요약템플릿설치소프트웨어도구게임영화노래앨범정리보관구버전최종수정버전초안";

std::unordered_set<char32_t> nonASCIIScalars(std::string_view text) {
    std::unordered_set<char32_t> scalars;
    // The parameter shares its name with the namespace; a name before :: is looked up only among
    // namespaces, types and templates, so the call still resolves.
    for (const char32_t scalar : text::codePoints(text)) {
        // The detector skips ASCII before any lookup, so such entries would never be used.
        if (scalar > 0x7F) {
            scalars.insert(scalar);
        }
    }
    return scalars;
}

} // namespace

const std::unordered_set<char32_t> &simplified() {
    // A static local, so the returned reference stays valid after the call and later calls do no
    // decoding.
    static const auto set = nonASCIIScalars(simplifiedText);
    return set;
}

const std::unordered_set<char32_t> &traditional() {
    static const auto set = nonASCIIScalars(traditionalText);
    return set;
}

const std::unordered_set<char32_t> &japanese() {
    static const auto set = nonASCIIScalars(japaneseText);
    return set;
}

const std::unordered_set<char32_t> &hangul() {
    static const auto set = nonASCIIScalars(hangulText);
    return set;
}

} // namespace kestro::CommonCharacters
