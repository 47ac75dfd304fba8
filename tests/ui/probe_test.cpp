// "Next >" on the folder page against the real vsftpd and lighttpd, through the wizard: the folder is
// verified, the script removed, and the wizard goes on. The probe's other outcomes (the prompt, its
// cancel, the failures) are tested without a window in tests/verify.
#include <filesystem>

#include "FolderPageFixture.h"

namespace {

class ProbeTest : public FolderPageTest {};

TEST_F(ProbeTest, ScriptThatRunsVerifiesTheFolderAndIsRemovedAfterwards)
{
    SKIP_WITHOUT_PRIVATE_NETWORK();
    ASSERT_TRUE(StartAccount());
    siteAddress = account->SiteAddress() + "//";
    OpenWizard();
    Press(ID_WIZNEXT);
    ASSERT_EQ(Active(), 136u);
    const wxTreeItemId apps = Find("/public_html/apps");
    ASSERT_TRUE(apps.IsOk());
    Tree().SelectItem(apps);
    ASSERT_EQ(state.m_strFolderPath, "/public_html/apps/");
    ClearLog();

    Press(ID_WIZNEXT);
    EXPECT_EQ(Active(), 140u);
    const std::string url = account->SiteAddress() + "/apps/test.cgi";
    EXPECT_EQ(Log(), (std::vector<std::string>{"Verifying directory at " + url + "....       ",
                                               "SITE chmod 755 test.cgi OK.", "Directory verified."}));
    // The status line the probe wrote in is empty again.
    EXPECT_EQ(folder.GetDlgItemText(IDC_FOLDER_STATUS), "");
    EXPECT_FALSE(std::filesystem::exists(account->LocalPath("/public_html/apps/test.cgi")));
    // The address was used without its trailing "/" characters; what the user typed is kept.
    EXPECT_EQ(state.m_strSiteAddress, account->SiteAddress() + "//");
    EXPECT_TRUE(state.m_strTypedFolderUrl.empty());
}

} // namespace
