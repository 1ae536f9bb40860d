module ZIF
  # Former names on args that now say what to use instead.
  module ArgsDeprecated
    def corvel
      raise "* ERROR:\nArgs#corvel has been deprecated use Args#zif instead (just rename args.corvel to args.zif and you should be good to go).\n\n"
    end

    def game
      raise "* ERROR:\nArgs#game has been deprecated use Args#state instead (just rename args.game to args.state and you should be good to go).\n\n"
    end
  end
end
